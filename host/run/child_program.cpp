#include "host/run/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace host {

namespace {
// The parent's descriptors are moved this high before they are put in
// place, so that none is overwritten before it is used.
constexpr int kOutOfTheWay = 16;

// Whether this process runs no thread but its first: only then is a copy of
// it (fork) safe to go on in, no lock held by a thread that is not there.
bool only_thread() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8)) == 1;
    return false;
}

// The caught signals back at their defaults, as a start of the program
// leaves them; the ignored stay ignored.
void default_handlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) continue;
        ::signal(sig, SIG_DFL);
    }
}
}  // namespace

pid_t start_child_program(const ChildProgram& child) {
    // Everything the child needs made before the fork: between fork and
    // exec only async-signal-safe calls.
    std::vector<std::string> args = child.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<int> from(child.descriptors.size(), -1);
    const bool in_copy = child.in_copy && only_thread();
    // What this process has written but not yet handed on goes before the
    // copy, which would hand it on again.
    if (in_copy) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (size_t i = 0; i < from.size(); ++i)
        if (child.descriptors[i] >= 0) from[i] = ::fcntl(child.descriptors[i], F_DUPFD_CLOEXEC, kOutOfTheWay);
    if (!from.empty() && from[0] < 0) from[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // dup2 leaves each copy open across exec.
    for (size_t i = 0; i < from.size(); ++i)
        if (from[i] >= 0) ::dup2(from[i], int(i));
    if (!child.dir.empty() && ::chdir(child.dir.c_str()) != 0) _exit(126);
    if (in_copy) {
        // The parent's other descriptors (the other children's pipes among
        // them) are not the copy's: a pipe held open here would never end.
        ::close_range(unsigned(std::max<size_t>(from.size(), 3)), ~0U, 0);
        default_handlers();
        int status = 127;
        try {
            status = child.in_copy(args);
        } catch (...) {
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(status);
    }
    ::execv("/proc/self/exe", argv.data());
    if (!child.failed.empty()) [[maybe_unused]] ssize_t w = ::write(2, child.failed.data(), child.failed.size());
    _exit(127);
}

}  // namespace host
