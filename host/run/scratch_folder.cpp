/*
 * Marks a run's folder as in use by an exclusive lock on the folder itself, and sweeps out those
 * no longer held. The sweep narrows the entries by name, owner and age, then takes the same lock,
 * so a folder whose lock is held elsewhere is passed over.
 */
#include "host/run/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace host {

namespace {

constexpr time_t kSettleSeconds = 60;

}  // namespace

int hold_scratch_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, and the caller is to see why the lock failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void remove_stale_scratch_folders(const std::filesystem::path& temp, std::string_view prefix) {
    DIR* dir = ::opendir(temp.c_str());
    if (!dir) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::filesystem::path folder = temp / std::string(name);
        struct stat st{};
        // A link is never followed: only a real folder of this user's goes.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // Changed 59 s ago it stays; at 60 s it is tried.
        if (now - st.st_mtime < kSettleSeconds) continue;
        const int fd = hold_scratch_folder(folder);
        if (fd < 0) continue;  // held by a run that lives
        std::error_code ec;
        // Removed with the lock still held; the error code keeps a file system error from
        // throwing.
        std::filesystem::remove_all(folder, ec);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace host
