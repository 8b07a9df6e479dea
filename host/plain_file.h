#pragma once
// Opening a file that outside input names, for reading, without ever
// waiting: a FIFO with no writer, or a device, named where a plain file
// belongs would hold the run for ever (opening a device may even do
// something), so the type is looked at first and again on what was opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

// What stands at a path that is not a plain file, for a message.
inline const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

// A descriptor of the plain file at `path`, blocking as a file does. -1 with
// errno set when it cannot be looked at or opened (ENOENT: nothing there);
// -1 with errno 0 and `*not_plain` its mode when it is not a plain file.
inline int open_plain_file(const char* path, mode_t* not_plain) {
    struct stat st {};
    if (::stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        *not_plain = st.st_mode;
        errno = 0;
        return -1;
    }
    // O_NONBLOCK in case it became a FIFO meanwhile.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        *not_plain = st.st_mode;
        errno = S_ISREG(st.st_mode) ? error : 0;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace host
