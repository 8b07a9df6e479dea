#pragma once
// Which file a tape may take. A tape replaces only a tape of this terminal
// (its Software text says so) or nothing: never a device, a FIFO, a socket
// or a folder, never a file of anyone else, and never a file the same run
// reads or writes besides (the recording, the transmission's --output, the
// call sign file). Whoever wants such a file gone removes it first.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace host {

// What a writer knows of the file it last left at a tape's path, to tell
// its own file from one moved, removed or changed under it.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Where a tape named `path` really goes: the path, or the file its symbolic
// link leads to (a link left dangling names the file a write would create).
// Resolved once, when the tape starts, so that the link stays a link.
std::string follow_tape_links(const std::string& path);

// Opens an existing regular file for reading without ever waiting (a FIFO
// or a device would hold the tape for ever). -1 with errno ENOENT when
// nothing is there; -1 with `why` set for anything else.
int open_regular_for_reading(const std::string& path, std::string& why);

// Why a tape must not be written at `path` (links followed), or nothing
// when the path is free or holds a tape of this terminal.
std::optional<std::string> tape_file_refusal(const std::string& path);

// The text `key` ("Source") of the tape at `path`, as its header holds it;
// nothing when no file is there or it has no such text.
std::optional<std::string> tape_text(const std::string& path, const std::string& key);

// tape_file_refusal, and why the tape must not be written at `tape` because
// it names one of the run's other files: compared by identity (device and
// inode) where both exist, by path otherwise. Empty names are skipped.
std::optional<std::string> refuse_tape_path(const std::string& tape, const std::vector<std::string>& inputs,
                                            const std::string& output, const std::string& call_sign_file);

}  // namespace host
