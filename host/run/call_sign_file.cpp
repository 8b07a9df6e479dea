#include "host/run/call_sign_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr const char* kFileName = "CALLSIGN.TXT";
// The call sign is a word; more is not one.
constexpr size_t kMaxBytes = 256;
// The program's own mark for "no call sign yet": it asks for one.
constexpr const char* kUnset = "X";

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

}  // namespace

std::string CallSignFile::word() const {
    std::string w;
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) && w.size() < 9) w += text[at++];
    return w;
}

std::string CallSignFile::private_copy() const {
    const std::string w = word();
    return w.empty() || w == kUnset ? "N0CALL\n" : text;
}

CallSignFile read_call_sign_file(std::ostream& err) {
    CallSignFile file;
    auto skip = [&](const std::string& why) {
        err << "zavuziza: " << kFileName << ": " << why << "; taken as no call sign\n";
        return file;
    };
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    const int fd = ::open(kFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT ? file : skip(std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        return skip(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) return skip(std::string(kind_of(st.st_mode)) + ", not a plain file");
    char buffer[kMaxBytes];
    size_t got = 0;
    while (got < kMaxBytes) {
        const ssize_t n = ::read(fd, buffer + got, kMaxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            return skip(std::strerror(error));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    file.text.assign(buffer, got);
    return file;
}

}  // namespace host
