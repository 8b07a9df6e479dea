#pragma once
// Writing the whole of a buffer to a file descriptor (a pipe, a file),
// again after a write that a signal interrupted.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace host {

// 0, or the errno of the write that failed, saved there before anything
// else can change it. A write that takes nothing counts as a full disk.
inline int write_all(int fd, const void* data, size_t n) {
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, at, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        at += w;
        n -= size_t(w);
    }
    return 0;
}

inline int write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

}  // namespace host
