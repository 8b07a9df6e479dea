#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// The folders a run makes for itself in the system's temporary folder (the
// monitor's, a decode's PCs') are held with a lock on the folder while the
// run lives. A run that was killed (SIGKILL, a crash) cannot remove its own;
// the next run of the same kind removes every one whose lock nobody holds.

// Locks `folder` for as long as the returned descriptor stays open; -1 (with
// errno) when it cannot be opened or locked.
int hold_scratch_folder(const std::filesystem::path& folder);

// Removes the folders named `prefix`... in `temp` that belong to this user,
// were last changed more than a minute ago (so that one just made, not yet
// locked, is left alone) and that no live run holds. Says nothing: what
// cannot be removed is left for another time.
void remove_stale_scratch_folders(const std::filesystem::path& temp, std::string_view prefix);

}  // namespace host
