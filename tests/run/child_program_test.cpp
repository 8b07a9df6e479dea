#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/run/child_program.h"

namespace {

extern "C" void on_usr1(int) {}

int status_of(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A child run in a copy of this process: its command line and status, the
// descriptors it was handed in their places and no others (a pipe of the
// parent's held open in it would never end), and the parent's caught
// signals at their defaults, the ignored still ignored, as a start of the
// program again leaves them.
TEST(ChildProgram, ACopyRunsWithItsOwnDescriptorsAndTheDefaultHandlers) {
    int handed[2], kept[2];
    ASSERT_EQ(::pipe2(handed, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(kept, O_CLOEXEC), 0);
    struct sigaction caught {}, old_usr1 {}, old_pipe {};
    caught.sa_handler = on_usr1;
    sigemptyset(&caught.sa_mask);
    ::sigaction(SIGUSR1, &caught, &old_usr1);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    ::sigaction(SIGPIPE, &ignored, &old_pipe);
    const int kept_read = kept[0];

    host::ChildProgram child;
    child.args = {"zavuziza", "--monitor"};
    child.descriptors = {handed[0]};
    child.in_copy = [kept_read](std::vector<std::string>& args) {
        // Each fault a status of its own.
        if (args != std::vector<std::string>{"zavuziza", "--monitor"}) return 10;
        char byte = 0;
        if (::read(0, &byte, 1) != 1 || byte != 'x') return 11;
        if (::fcntl(kept_read, F_GETFD) != -1 || errno != EBADF) return 12;
        struct sigaction now {};
        ::sigaction(SIGUSR1, nullptr, &now);
        if (now.sa_handler != SIG_DFL) return 13;
        ::sigaction(SIGPIPE, nullptr, &now);
        if (now.sa_handler != SIG_IGN) return 14;
        return 7;
    };
    ASSERT_EQ(::write(handed[1], "x", 1), 1);
    const pid_t pid = host::start_child_program(child);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(status_of(pid), 7);

    ::sigaction(SIGUSR1, &old_usr1, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    for (int fd : {handed[0], handed[1], kept[0], kept[1]}) ::close(fd);
}

}  // namespace
