// A screen that waits for a key waits without CPU: the terminal in its
// window, on a sound server of the test's own (a PulseAudio with a null
// sink, whose devices count frames all the time), at the "Press any key"
// prompt and at the menu, with the card idle. A wait that came back at once
// would burn a whole core there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/pulse_server.h"
#include "x_display.h"

// The test executables' own (tests/support/tsan_suppressions.cpp).
extern "C" const char* __tsan_default_suppressions();

namespace {

namespace fs = std::filesystem;
using window_test::XDisplay;

// The CPU time the process has used so far, in clock ticks (user and system,
// every thread), from /proc/PID/stat.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The fields after the command's name, which may hold spaces: state is
    // the third field, utime the 14th and stime the 15th.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The share of one core the process used over `seconds` from now.
double cpu_share(pid_t pid, double seconds) {
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return double(cpu_ticks(pid) - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

TEST(HostWindowIdle, APromptAndTheMenuWaitForAKeyWithoutCpuOnASoundServer) {
    XDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    audio_test::PulseServer pulse;
    std::string why;
    if (!pulse.start(&why)) GTEST_SKIP() << why;
    // A call sign file that cannot be written (its link leads into a
    // folder that is not there): after the call sign, the program says so
    // and waits for any key.
    const fs::path dir = pulse.dir.path / "station";
    fs::create_directories(dir);
    fs::create_symlink("missing/CALLSIGN.TXT", dir / "CALLSIGN.TXT");

    // Built with ThreadSanitizer, the terminal excuses what the sound
    // server's library does among its own threads, as the tests do.
    const std::string suppressions = pulse.dir.file("tsan-suppressions");
    std::ofstream(suppressions) << __tsan_default_suppressions();
    const char* tsan = std::getenv("TSAN_OPTIONS");
    const std::string tsan_options = (tsan ? std::string(tsan) + " " : "") + "suppressions=" + suppressions;

    const pid_t terminal = fork();
    if (terminal == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TSAN_OPTIONS", tsan_options.c_str(), 1);
        setenv("DISPLAY", x.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        execl(ZAVUZIZA_EXE, ZAVUZIZA_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(terminal, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{terminal};
    const unsigned long id = x.find_window("Z A V U Z I Z A");
    ASSERT_NE(id, 0u) << "no window";

    // The devices' callbacks take well under one per cent (a few built
    // with ThreadSanitizer, on a busy machine); a spinning wait takes the
    // whole core.
    constexpr double kMostShare = 0.10;
    constexpr double kSeconds = 4;
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    ASSERT_TRUE(x.press(id, {"d", "l", "1", "a", "b", "c", "Return"}));
    settle();
    EXPECT_LT(cpu_share(terminal, kSeconds), kMostShare) << "at the \"Press any key\" prompt";
    ASSERT_TRUE(x.press(id, {"space"}));
    settle();
    EXPECT_LT(cpu_share(terminal, kSeconds), kMostShare) << "at the menu";

    ASSERT_TRUE(x.press(id, {"3", "Return"}));
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !(ended = waitpid(terminal, &status, WNOHANG) == terminal); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(ended) << "the terminal did not end from the menu";
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
