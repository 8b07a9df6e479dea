// Keying when something breaks, against a real rigctld: the guardian killed
// or stopped while keyed, the rig unreachable when the run ends, the terminal stalled
// while keyed, and another program's PTT on a shared rigctld. Whatever
// breaks, the transmitter ends up released, and a run whose release was not
// confirmed says so in its exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "keyed_run.h"

namespace {

using namespace rigtest;
using std::chrono::milliseconds;

// The exit status of a run whose keying failed.
constexpr int kKeyingFailed = 4;

// Receive a moment, then a transmission of text that lasts about `seconds`,
// then the receive screen and the menu's Exit Program.
std::string transmission(int seconds) {
    return "2<Enter><wait 1><Space><wait 1>cq cq de ab1cd ab1cd<wait " + std::to_string(seconds) +
           "><Esc><wait 2><Esc>3<Enter>";
}

TEST(HostRigKeyingFaults, TheGuardianKilledWhileKeyedTheTerminalReleasesItselfAndSaysKeyingFailed) {
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, transmission(6)));
    ASSERT_TRUE(ptt_becomes(rig, 1, milliseconds(15000))) << t.err();
    const pid_t guardian = t.guardian();
    ASSERT_GT(guardian, 0);
    kill(guardian, SIGKILL);
    EXPECT_TRUE(ptt_becomes(rig, 0, milliseconds(2000))) << "released by the terminal itself\n" << t.err();
    EXPECT_EQ(t.wait(), kKeyingFailed) << t.err();
    EXPECT_EQ(rig.ptt(), 0);
    const std::string err = t.err();
    EXPECT_NE(err.find("nothing is keyed from now on"), std::string::npos) << err;
    EXPECT_NE(err.find("released the transmitter itself"), std::string::npos) << err;
}

TEST(HostRigKeyingFaults, TheGuardianStoppedWhileKeyedTheTerminalEndsItAndReleasesItself) {
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, transmission(10)));
    ASSERT_TRUE(ptt_becomes(rig, 1, milliseconds(15000))) << t.err();
    const pid_t guardian = t.guardian();
    ASSERT_GT(guardian, 0);
    kill(guardian, SIGSTOP);
    const auto stopped = Clock::now();
    EXPECT_TRUE(ptt_becomes(rig, 0, milliseconds(8000))) << t.err();
    EXPECT_GE(seconds_since(stopped), 4.5) << "a guardian is given a few seconds";
    EXPECT_EQ(t.wait(), kKeyingFailed) << t.err();
    EXPECT_EQ(rig.ptt(), 0);
    EXPECT_NE(t.err().find("has said nothing"), std::string::npos) << t.err();
}

TEST(HostRigKeyingFaults, TheRigUnreachableAtTheEndTheGuardianGoesOnReleasingAndTheRunSaysSo) {
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, transmission(4)));
    ASSERT_TRUE(ptt_becomes(rig, 1, milliseconds(15000))) << t.err();
    std::this_thread::sleep_until(t.started() + std::chrono::seconds(4));
    rig.pause();
    EXPECT_EQ(t.wait(), kKeyingFailed) << t.err();
    EXPECT_NE(t.err().find("release of the transmitter was not confirmed"), std::string::npos) << t.err();
    // The guardian outlives its terminal and releases once the rig answers.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    rig.resume();
    EXPECT_TRUE(ptt_becomes(rig, 0, milliseconds(15000)));
}

TEST(HostRigKeyingFaults, TheTerminalStalledWhileKeyedTheGuardianReleasesOnItsOwn) {
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, transmission(10), {"--tx-timeout", "3"}));
    ASSERT_TRUE(ptt_becomes(rig, 1, milliseconds(15000))) << t.err();
    t.signal(SIGSTOP);
    const auto stopped = Clock::now();
    EXPECT_TRUE(ptt_becomes(rig, 0, milliseconds(5000))) << "no word from the terminal, past the timeout";
    EXPECT_LE(seconds_since(stopped), 4.0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(rig.ptt(), 0) << "not keyed again";
    t.signal(SIGCONT);
    EXPECT_EQ(t.wait(), 0) << "released, and the release was confirmed\n" << t.err();
    EXPECT_EQ(rig.ptt(), 0);
    EXPECT_NE(t.err().find("released the transmitter on its own"), std::string::npos) << t.err();
}

// Another program keys a shared rigctld; a run that never transmits leaves
// its PTT alone, also when the rig goes away and comes back meanwhile.
TEST(HostRigKeyingFaults, ARunThatNeverKeysNeverReleases) {
    RigServer rig;
    ASSERT_EQ(rig.ask("T 1"), "");
    ASSERT_EQ(rig.ptt(), 1);
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, "2<Enter><wait 7><Esc><wait 1>3<Enter>"));
    std::this_thread::sleep_until(t.started() + std::chrono::seconds(2));
    rig.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    rig.resume();
    EXPECT_EQ(t.wait(), 0) << t.err();
    EXPECT_NE(t.err().find("answers again"), std::string::npos) << "the rig went away and came back\n" << t.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rig.ptt(), 1) << "the other program's PTT";
}

}  // namespace
