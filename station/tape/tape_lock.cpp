/*
 * Gives a tape or a folder of tapes to one writer at a time, by a flock taken without waiting, so
 * that a second writer gets a TapeError at once. For a tape the lock sits on a hidden file beside
 * it, made when needed and unlinked on release; a folder is locked itself. The object owns the
 * descriptor: a move hands it on, and release ends the hold, from the destructor or before a move
 * assignment takes another.
 */
#include "station/tape/tape_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// A writer on its way out removes the lock file it held; one that opened
// it just before finds the name gone or new and opens it again.
constexpr int kMaxAttempts = 8;

// ".NAME" + suffix in the folder of `path`.
std::string beside(const std::string& path, const char* suffix) {
    // With ".lock", "/t/a.png" gives "/t/.a.png.lock" and "a.png" gives ".a.png.lock".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." + path + suffix
                                      : path.substr(0, slash + 1) + "." + path.substr(slash + 1) + suffix;
}

std::string cannot(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

std::string TapeLock::temporary_of(const std::string& tape_path) { return beside(tape_path, ".tmp"); }

TapeLock::TapeLock(const std::string& tape_path) : lock_path_(beside(tape_path, ".lock")) {
    const std::string tape = "tape " + tape_path;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Without O_EXCL a lock file left behind is simply opened again. O_NOFOLLOW fails on a
        // symbolic link, and O_NONBLOCK keeps a FIFO of that name from stalling the open before
        // the S_ISREG check.
        const int fd = ::open(lock_path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                              0666);
        if (fd < 0) throw TapeError(cannot(tape + ": cannot make its lock", lock_path_, errno));
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            throw TapeError(tape + ": its lock " + lock_path_ + " is not a file");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EINTR) continue;
            if (error == EWOULDBLOCK)
                throw TapeError(tape + " is being written by another run of this terminal (it holds " + lock_path_ +
                                "): a tape has one writer");
            throw TapeError(cannot(tape + ": cannot lock", lock_path_, error));
        }
        struct stat named {};
        // Between open and flock the holder may have unlinked this file. A lock on a nameless
        // inode would not stop a writer that makes a new file, so the lock counts only while the
        // name still leads to the inode held.
        if (::stat(lock_path_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            fd_ = fd;
            // The temporary of a writer that was killed in mid-version.
            ::unlink(temporary_of(tape_path).c_str());
            return;
        }
        ::close(fd);
    }
    throw TapeError(tape + ": its lock " + lock_path_ + " keeps changing under this writer");
}

TapeLock TapeLock::folder(const std::string& dir) {
    // The empty lock_path_ tells release to unlink nothing. On a throw below, the destructor
    // closes the descriptor.
    TapeLock lock;
    lock.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd_ < 0) throw TapeError(cannot("tape folder", dir, errno));
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw TapeError("tape folder " + dir + " is being written by another run of this terminal: a folder of " +
                            "hour files has one writer");
        throw TapeError(cannot("tape folder", dir, error));
    }
    return lock;
}

TapeLock::~TapeLock() { release(); }

TapeLock::TapeLock(TapeLock&& other) noexcept : fd_(other.fd_), lock_path_(std::move(other.lock_path_)) {
    // With -1 the moved-from object's release does nothing, so the lock file and descriptor keep
    // one owner.
    other.fd_ = -1;
}

TapeLock& TapeLock::operator=(TapeLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        lock_path_ = std::move(other.lock_path_);
        other.fd_ = -1;
    }
    return *this;
}

void TapeLock::release() {
    if (fd_ < 0) return;
    // Removed while still held, so that no writer takes a lock file that is
    // on its way out.
    if (!lock_path_.empty()) ::unlink(lock_path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace host
