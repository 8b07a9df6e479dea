#pragma once
#include <string>

namespace host {

// A --tape-dir that is not there yet is made, with the folders above it
// (mode 0755), as a recorder makes the folder it is told to record into,
// and said once on standard error. parse_options calls it once every check
// has passed, so that a refused command line leaves nothing behind. Throws
// HostError when the folder cannot be made.
void make_tape_folder(const std::string& dir);

}  // namespace host
