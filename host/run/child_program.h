#pragma once
// This executable started again in a process of its own, as --decode's PCs
// and the skimmer's receivers are: the same program, whatever its path,
// with a command line of its own and the descriptors it is handed.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

struct ChildProgram {
    std::vector<std::string> args;  // its command line, the program's name first
    // The child's descriptors from 0 on, each this one of the parent's: -1
    // leaves 0 on /dev/null, and 1 and 2 as the parent's own.
    std::vector<int> descriptors;
    std::string dir;      // the folder it works in; empty: the parent's
    std::string failed;   // said on its standard error when it cannot be started
    // When set, and this process has no thread but its first, the child is
    // this process's copy running `in_copy` with its command line (its
    // status the copy's), not this executable started again: what every
    // start of the executable does (its libraries linked, whatever the
    // parent made before) is done once. The copy keeps only the
    // descriptors it is handed and the signals' default handlers, as a
    // program started again would.
    std::function<int(std::vector<std::string>& args)> in_copy;
};

// Its process id; -1 when it could not be started, with errno saying why.
// A child that cannot go to its folder ends with status 126, one whose
// program cannot run with 127.
pid_t start_child_program(const ChildProgram& child);

}  // namespace host
