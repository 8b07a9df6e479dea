#include "host/run/child_program.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {
// The parent's descriptors are moved this high before they are put in
// place, so that none is overwritten before it is used.
constexpr int kOutOfTheWay = 16;
}  // namespace

pid_t start_child_program(const ChildProgram& child) {
    // Everything the child needs made before the fork: between fork and
    // exec only async-signal-safe calls.
    std::vector<std::string> args = child.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<int> from(child.descriptors.size(), -1);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (size_t i = 0; i < from.size(); ++i)
        if (child.descriptors[i] >= 0) from[i] = ::fcntl(child.descriptors[i], F_DUPFD_CLOEXEC, kOutOfTheWay);
    if (!from.empty() && from[0] < 0) from[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // dup2 leaves each copy open across exec.
    for (size_t i = 0; i < from.size(); ++i)
        if (from[i] >= 0) ::dup2(from[i], int(i));
    if (!child.dir.empty() && ::chdir(child.dir.c_str()) != 0) _exit(126);
    ::execv("/proc/self/exe", argv.data());
    if (!child.failed.empty()) [[maybe_unused]] ssize_t w = ::write(2, child.failed.data(), child.failed.size());
    _exit(127);
}

}  // namespace host
