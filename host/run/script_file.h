#pragma once
// --script @FILE: the script read from a file.
#include <string>

namespace host {

// The file's text. A script file is typed by hand: one over 1 MiB is a
// mistake. Anything but a plain file (a FIFO, a device, a folder) is refused
// without being opened for good. Throws HostError.
std::string read_script_file(const std::string& path);

}  // namespace host
