// The terminal in its window keying a real rigctld: closed with the window's
// close button in the middle of a transmission, it releases the transmitter
// within a second and ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/rig_server.h"
#include "support/run.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(HostWindowRig, ClosingTheWindowMidTransmissionReleasesTheTransmitter) {
    window_test::XDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    rigtest::RigServer rig;
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::string port = rig.address();
    // SDL's null device plays in real time, heard by nobody.
    pid_t pid = window_test::start_terminal(
        x, dir.path().string(),
        {"--rig", "2", "--rig-port", port, "--script", "2<Enter><wait 1><Space><wait 1>cqcqcqcqcqcqcqcqcqcq"});
    ASSERT_GT(pid, 0);
    const unsigned long id = x.find_window("Z A V U Z I Z A");
    EXPECT_NE(id, 0u) << "no window";
    auto until = Clock::now() + std::chrono::seconds(20);
    while (rig.ptt() != 1 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.ptt(), 1) << "never keyed";

    const auto closed = Clock::now();
    EXPECT_TRUE(x.close_window(id));
    while (rig.ptt() != 0 && seconds_since(closed) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(seconds_since(closed), 1.0) << "PTT still set";

    int status = -1;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the terminal did not end after its window closed";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
