// --monitor, stopped as an unattended station is: SIGTERM finishes the tape,
// SIGKILL loses only the line being painted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run.h"
#include "support/tape_file.h"
#include "support/tape_signal.h"

namespace {

// The monitor plays its input at real speed: one line takes 17 s. It is
// stopped part-way through the second line.
constexpr auto kStopAfter = std::chrono::seconds(24);

pid_t start_monitor(const support::TempDir& dir) {
    const std::string input = (dir / "rx.wav").string(), tape = (dir / "m.png").string();
    const std::string out = (dir / "out.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        FILE* f = std::freopen(out.c_str(), "w", stderr);
        (void)f;
        execl(ZAVUZIZA_EXE, ZAVUZIZA_EXE, "--monitor", "--input", input.c_str(), "--tape", tape.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

int wait_bounded(pid_t pid) {
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the monitor did not stop";
    return status;
}

TEST(HostMonitor, SigtermFinishesTheTapeAndSigkillLeavesEveryLineButTheOneBeingPainted) {
    support::TempDir term, killed;
    for (const support::TempDir* d : {&term, &killed}) {
        d->write("CALLSIGN.TXT", "AB1CD\n");
        tapecheck::write_recording(*d / "rx.wav", tapecheck::hell_recording(40), 21446);
    }
    pid_t t = start_monitor(term), k = start_monitor(killed);
    std::this_thread::sleep_for(kStopAfter);
    kill(t, SIGTERM);
    kill(k, SIGKILL);
    const int t_status = wait_bounded(t), k_status = wait_bounded(k);

    ASSERT_TRUE(WIFEXITED(t_status)) << t_status;
    EXPECT_EQ(WEXITSTATUS(t_status), 0) << support::read_file(term / "out.txt");
    tapecheck::TapeFile finished = tapecheck::read_tape(term / "m.png");
    EXPECT_EQ(finished.lines(), 2);
    EXPECT_EQ(finished.text["Source"], (term / "rx.wav").string());

    ASSERT_TRUE(WIFSIGNALED(k_status));
    tapecheck::TapeFile cut = tapecheck::read_tape(killed / "m.png");
    EXPECT_EQ(cut.lines(), 1);
    // The line on disk holds the text received.
    int lit = 0;
    for (int y = 0; y < 55; ++y)
        for (int x = 80; x < 680; ++x) lit += cut.picture.at(x, y) != 0;
    EXPECT_GT(lit, 1000);
}

// The monitor's PC works in a folder of its own: the user's CALLSIGN.TXT is
// only read (none stays none, and the tape's Call Sign is then empty), and a
// recording ends the run once it has all been received.
TEST(HostMonitor, ARecordingEndsTheRunOnceReceivedAndTheUsersCallSignFileIsOnlyRead) {
    for (const char* call_sign : {"", "AB1CD\n"}) {
        SCOPED_TRACE(call_sign);
        support::TempDir dir;
        std::filesystem::create_directory(dir / "tmp");
        if (*call_sign) dir.write("CALLSIGN.TXT", call_sign);
        tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(3), 21446);
        support::ExeOptions options{std::chrono::seconds(30)};
        options.env = {{"TMPDIR", (dir / "tmp").string()}};
        support::ExeResult r = support::run_exe({"--monitor", "--input", "rx.wav", "--tape", "m.png"}, dir, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("zavuziza: the recording has been received; the tape is finished\n"), std::string::npos)
            << r.err;
        tapecheck::TapeFile tape = tapecheck::read_tape(dir / "m.png");
        EXPECT_GE(tape.lines(), 1);
        if (*call_sign) {
            EXPECT_EQ(tape.text["Call Sign"], "AB1CD");
            EXPECT_EQ(support::read_file(dir / "CALLSIGN.TXT"), call_sign);
        } else {
            EXPECT_EQ(tape.text["Call Sign"], "");
            EXPECT_FALSE(std::filesystem::exists(dir / "CALLSIGN.TXT"));
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the monitor's folder is removed";
    }
}

// A monitor that was killed leaves its folder behind; the next one removes
// it, but not one that a live monitor holds, one just made, or anything
// that is not a folder.
TEST(HostMonitor, AFolderThatAKilledMonitorLeftIsRemovedByTheNext) {
    namespace fs = std::filesystem;
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const fs::path tmp = dir / "tmp";
    for (const char* name : {"zavuziza-monitor-stale", "zavuziza-monitor-held", "zavuziza-monitor-fresh"}) {
        fs::create_directories(tmp / name);
        std::ofstream(tmp / name / "CALLSIGN.TXT") << "AB1CD\n";
    }
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", tmp / "zavuziza-monitor-link");
    std::ofstream(tmp / "zavuziza-monitor-file") << "x";
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {"zavuziza-monitor-stale", "zavuziza-monitor-held", "zavuziza-monitor-file"})
        fs::last_write_time(tmp / name, long_ago);
    const int held = ::open((tmp / "zavuziza-monitor-held").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(3), 21446);
    support::ExeOptions options{std::chrono::seconds(30)};
    options.env = {{"TMPDIR", tmp.string()}};
    support::ExeResult r = support::run_exe({"--monitor", "--input", "rx.wav", "--tape", "m.png"}, dir, options);
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "zavuziza-monitor-stale"));
    EXPECT_TRUE(fs::exists(tmp / "zavuziza-monitor-held" / "CALLSIGN.TXT"));
    EXPECT_TRUE(fs::exists(tmp / "zavuziza-monitor-fresh" / "CALLSIGN.TXT"));
    EXPECT_TRUE(fs::is_symlink(tmp / "zavuziza-monitor-link"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
    EXPECT_TRUE(fs::is_regular_file(tmp / "zavuziza-monitor-file"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 4) << "its own folder is gone";
}

// Live with no capture device, the monitor waits for one (said once) until
// it is stopped; a hang-up stops it as SIGTERM does.
TEST(HostMonitor, WithoutACaptureDeviceItWaitsForOneUntilAHangUpStopsIt) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::string tape = (dir / "m.png").string(), out = (dir / "out.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        if (!std::freopen(out.c_str(), "w", stderr)) _exit(127);
        execl(ZAVUZIZA_EXE, ZAVUZIZA_EXE, "--monitor", "--tape", tape.c_str(), nullptr);
        _exit(127);
    }
    // Past two tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the monitor ended by itself: " << support::read_file(out);
    kill(pid, SIGHUP);
    status = wait_bounded(pid);
    const std::string said = support::read_file(out);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    size_t waits = 0;
    for (size_t at = 0; (at = said.find("the monitor waits for it", at)) != std::string::npos; ++at) ++waits;
    EXPECT_EQ(waits, 1u) << said;
    EXPECT_NE(said.find("zavuziza: stopped by SIGHUP while waiting for the capture device\n"), std::string::npos)
        << said;
}

// Where no folder of its own can be made, the monitor and --decode say why
// (the cause the system gave, never a stale one) and start no PC.
TEST(HostMonitor, WhereNoFolderOfItsOwnCanBeMadeTheCauseIsNamed) {
    support::TempDir dir;
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(1), 21446);
    support::ExeOptions options{std::chrono::seconds(30)};
    options.env = {{"TMPDIR", (dir / "no-such-folder").string()}};
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--monitor", "--input", "rx.wav", "--tape", "m.png"},
         "cannot make the monitor's folder: No such file or directory\n"},
        {{"--decode", "rx.wav"}, "cannot make a scratch folder: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        support::ExeResult r = support::run_exe(c.args, dir, options);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(": Success"), std::string::npos) << r.err;
    }
}

}  // namespace
