#include "station/reader/call_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/plain_file.h"
#include "host/write_all.h"

namespace host {

namespace {

// The text as one field: a tab or a line break in it would move the columns.
std::string one_field(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

std::string frequency_text(const CallHeard& heard, std::optional<int64_t> dial_hz) {
    const std::optional<int64_t> dial = heard.dial_hz ? heard.dial_hz : dial_hz;
    char text[40];
    if (dial && heard.tone_hz)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(*dial + std::llround(*heard.tone_hz)));
    else if (heard.tone_hz)
        std::snprintf(text, sizeof text, "%.1f", *heard.tone_hz);
    else if (dial)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(*dial));
    else
        std::snprintf(text, sizeof text, "-");
    return text;
}

}  // namespace

std::string call_log_line(const CallHeard& heard, std::optional<int64_t> dial_hz) {
    return iso8601_text(heard.time) + '\t' + frequency_text(heard, dial_hz) + '\t' + one_field(heard.call) + '\t' +
           one_field(heard.line) + '\n';
}

CallLog::CallLog(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw CallLogError(path + ": " + file_kind(st.st_mode) + ", not a file");
    // O_NONBLOCK: a FIFO in the log's place must not hold the run up; it is
    // refused below with anything else that is not a plain file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd_ < 0) throw CallLogError(path + ": " + std::strerror(errno));
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string kind = file_kind(st.st_mode);
        ::close(fd_);
        fd_ = -1;
        throw CallLogError(path + ": " + kind + ", not a file");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

CallLog::~CallLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::string CallLog::write(const std::string& line) {
    if (const int e = write_all(fd_, line); e != 0) return path_ + ": " + std::strerror(e);
    return {};
}

}  // namespace host
