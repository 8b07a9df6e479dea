/*
 * Reads the start of CALLSIGN.TXT and derives from it the call sign and the text for a private
 * folder. A failure leaves the text empty, and all but a missing file are reported.
 */
#include "host/run/call_sign_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/plain_file.h"

namespace host {

namespace {

constexpr const char* kFileName = "CALLSIGN.TXT";
// The call sign is a word; more is not one.
constexpr size_t kMaxBytes = 256;
// The program's own mark for "no call sign yet": it asks for one.
constexpr const char* kUnset = "X";

}  // namespace

// Leading white space is skipped, and a longer word is cut at 9 characters rather than refused.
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
    // Returns a copy of `file`, still empty here because its text is set only after the last read;
    // a read that fails midway keeps nothing.
    auto skip = [&](const std::string& why) {
        err << "zavuziza: " << kFileName << ": " << why << "; taken as no call sign\n";
        return file;
    };
    mode_t kind = 0;
    const int fd = open_plain_file(kFileName, &kind);
    if (fd < 0) {
        const int error = errno;
        // An errno of 0 marks a file that was found but is of another kind.
        if (error == 0) return skip(std::string(file_kind(kind)) + ", not a plain file");
        return error == ENOENT ? file : skip(std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    char buffer[kMaxBytes];
    size_t got = 0;
    // A read may return less than asked, so it goes on until the end or a full buffer.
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
