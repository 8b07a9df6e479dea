/*
 * Reads a whole script into memory through a small buffer, turning each failure into a HostError
 * that names the file. The descriptor is closed on every path once reading ends or fails.
 */
#include "host/run/script_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_error.h"
#include "host/plain_file.h"

namespace host {

namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;

}  // namespace

std::string read_script_file(const std::string& path) {
    if (path.empty()) throw HostError("--script @FILE: the file name is missing");
    mode_t kind = 0;
    const int fd = open_plain_file(path.c_str(), &kind);
    if (fd < 0) {
        const int error = errno;
        // An errno of 0 marks a file refused for its kind, not a failed call.
        if (error == 0) throw HostError("the script file " + path + " is " + file_kind(kind) + ", not a plain file");
        throw HostError("cannot read the script file " + path + ": " + std::strerror(error));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw HostError("cannot read the script file " + path + ": " + std::strerror(error));
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
        // Counted as it is read, so text never exceeds the limit by more than one buffer: 1048576
        // bytes pass, 1048577 do not.
        if (text.size() > kMaxScriptBytes) {
            ::close(fd);
            throw HostError("the script file " + path + " is longer than 1 MiB");
        }
    }
    ::close(fd);
    return text;
}

}  // namespace host
