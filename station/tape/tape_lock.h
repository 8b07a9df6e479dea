#pragma once
// One writer to a tape. A tape being written is held with an advisory lock
// (flock) on .NAME.lock beside it, for as long as it is written: the tape
// itself is replaced at every line, so a lock on it would go with the
// version it was taken on. A tape folder is held by locking the folder.
// The lock file goes when the lock does; one left by a writer that was
// killed holds nothing and is taken over, and so is that writer's
// temporary (.NAME.tmp, the one name a version is written under).
#include <string>

#include "station/tape/tape_error.h"

namespace host {

class TapeLock {
public:
    // Holds the tape at `tape_path` (links already followed). Throws
    // TapeError when another writer holds it.
    explicit TapeLock(const std::string& tape_path);
    // Holds the folder `dir` for a writer of its hour files.
    static TapeLock folder(const std::string& dir);
    ~TapeLock();
    TapeLock(TapeLock&& other) noexcept;
    TapeLock& operator=(TapeLock&& other) noexcept;
    TapeLock(const TapeLock&) = delete;
    TapeLock& operator=(const TapeLock&) = delete;

    // The temporary a version of the tape at `tape_path` is written under.
    static std::string temporary_of(const std::string& tape_path);

private:
    TapeLock() = default;
    void release();

    int fd_ = -1;
    std::string lock_path_;  // empty for a folder
};

}  // namespace host
