// Push-to-talk against a real rigctld: the terminal keys while the card
// plays, never on the receive screen, releases on every way out, survives
// the server going away, and shares it with another program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "keyed_run.h"
#include "support/pulse_server.h"
#include "support/rig_server.h"
#include "support/run.h"

namespace {

using namespace rigtest;

// The log counts seconds from the terminal's start, so the windows below follow from the waits in
// the key script. Space comes about 2 s in, and the waits of 1, 2, 3 and 1 s put the first Esc at
// about 9 s. The windows keep clear of those edges, because the start and the end of keying shift
// with the machine's load.
TEST(HostRigKeying, KeyedWhileTheCardPlaysNeverOnTheReceiveScreenAndSharedWithAnotherProgram) {
    RigServer rig;
    support::TempDir dir;
    // Receive 2 s; the transmit screen with text, the Morse ID (F5) and the
    // tune-up (F3), left when the ID and the tune-up are through; then the
    // receive screen for 4 s and the menu.
    Terminal t(dir, rig_args(rig, "2<Enter><wait 2><Space><wait 1>cq<wait 2><F5><wait 3><F3><wait 1><Esc>"
                                  "<wait 1><Esc><wait 4><Esc><wait 1>3<Enter>"));
    PttLog log(rig, t.started(), /*also_frequency=*/true);
    EXPECT_EQ(t.wait(), 0) << t.err();
    // The log runs on for a moment after the terminal has exited, so that its last reading shows
    // what the rig was left with and not what it had during the exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    log.stop();
    SCOPED_TRACE(log.timeline());
    EXPECT_TRUE(log.all(0.0, 1.8, 0)) << "the receive screen never keys";
    EXPECT_TRUE(log.all(2.8, 8.5, 1)) << "keyed for the text, the ID and the tune-up";
    // The moment of release depends on how long the ID and the tune-up take to play out, so the
    // quiet window is counted from the last keyed reading. Its 2.5 s fit inside the script's 4 s
    // wait on the receive screen.
    const double released = log.last(1);
    EXPECT_TRUE(log.all(released + 0.1, released + 2.5, 0)) << "released on the receive screen, and stays so";
    EXPECT_EQ(log.readings().back().ptt, 0);
    EXPECT_EQ(log.frequency_failures(), 0) << "rigctl shared the server with the terminal";
}

TEST(HostRigKeying, ReleasedWithinASecondHoweverTheTerminalEnds) {
    RigServer rig;
    // SIGKILL cannot be caught, so in that round nothing in the terminal itself can release the
    // line. One server serves all four rounds, so a line left keyed by one round would end the
    // next round's wait for keying at once.
    for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        support::TempDir dir;
        // The 30 s wait keeps the script from ending the terminal by itself, so that the signal is
        // what ends it.
        Terminal t(dir, rig_args(rig, "2<Enter><wait 1><Space><wait 1>cqcqcqcqcqcqcq<wait 30>"));
        auto until = Clock::now() + std::chrono::seconds(20);
        while (rig.ptt() != 1 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Without a keyed line the release check below would pass with nothing tested, so the test
        // stops here.
        ASSERT_EQ(rig.ptt(), 1) << t.err();
        // Taken before the signal is sent, so that the measured second includes its delivery.
        auto killed = Clock::now();
        t.signal(sig);
        while (rig.ptt() != 0 && seconds_since(killed) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above gives up after 3 s, so a line that stays keyed shows up here as a little
        // over 3 s and fails.
        EXPECT_LE(seconds_since(killed), 1.0) << "PTT still set";
        EXPECT_NE(t.wait(std::chrono::seconds(5)), -2);
    }
}

TEST(HostRigKeying, GoesOnWhenTheServerGoesAwayAndKeysAgainWhenItIsBack) {
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, "2<Enter><wait 8><Space><wait 3><Esc><wait 1><Esc>3<Enter>"));
    // The server is away from about 1.5 s to 4 s into the run. The script sits on the receive
    // screen until about 8 s, so the loss and the return both fall before the first keying.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    rig.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    rig.start();
    // Created only once the server is back, so the readings begin about 4 s into the run, well
    // ahead of the window checked below.
    PttLog log(rig, t.started());
    EXPECT_EQ(t.wait(), 0) << t.err();
    log.stop();
    SCOPED_TRACE(log.timeline());
    // Space comes at about 8 s and Esc at about 11 s, which puts the transmission inside this
    // window.
    EXPECT_TRUE(log.some(9.0, 11.5, 1)) << "keyed again";
    EXPECT_EQ(log.readings().back().ptt, 0);
    const std::string err = t.err();
    size_t said = 0;
    // Each search starts one character past the last match; without that step it would find the
    // same place for ever. The count must be one, however many requests failed during the outage.
    for (size_t at = 0; (at = err.find("stopped answering", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << err;
    EXPECT_NE(err.find("answers again"), std::string::npos) << err;
}

TEST(HostRigKeying, TxTimeoutReleasesUntilTheNextTransmission) {
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, "2<Enter><wait 1><Space><wait 5><Esc><wait 1><Space><wait 1.5><Esc><wait 1><Esc>3<Enter>",
                             {"--tx-timeout", "2"}));
    PttLog log(rig, t.started());
    EXPECT_EQ(t.wait(), 0) << t.err();
    log.stop();
    SCOPED_TRACE(log.timeline());
    EXPECT_TRUE(log.some(1.2, 3.0, 1));
    // Space at about 1 s plus the 2 s limit puts the release near 3 s. The script stays on the
    // transmit screen until about 6 s, so it is the timeout and not Esc that released the line.
    EXPECT_TRUE(log.all(3.7, 6.0, 0)) << "released after 2 s of transmitting";
    // The second transmission starts at about 7 s and lasts 1.5 s, which is under the limit, so it
    // ends without timing out again.
    EXPECT_TRUE(log.some(7.3, 8.8, 1)) << "keyed again at the next transmission";
    EXPECT_NE(t.err().find("--tx-timeout"), std::string::npos) << t.err();
}

TEST(HostRigKeying, RefusedBeforeThePCStarts) {
    RigServer rig;
    // The port is read while the server still runs and the server is then stopped, which leaves an
    // address where it no longer answers.
    const std::string closed_port = "127.0.0.1:" + std::to_string(rig.port());
    rig.stop();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--headless", "--rig", "2"}, "keying a transmitter needs real time; add --realtime"},
        {{"--headless", "--ptt", "rts", "--ptt-port", "/dev/ttyS0"}, "keying a transmitter needs real time"},
        {{"--realtime", "--ptt", "cat"}, "--ptt cat keys through the rig: add --rig MODEL"},
        {{"--realtime", "--ptt", "dtr"}, "--ptt dtr needs the line's device"},
        {{"--realtime", "--ptt", "loud"}, "--ptt loud: the keying method must be cat, rts, dtr, cm108 or vox"},
        {{"--realtime", "--rig", "999999"}, "--rig 999999: hamlib knows no such model"},
        {{"--realtime", "--rig", "2", "--rig-port", closed_port}, "rig 2 (" + closed_port + "): "},
        {{"--realtime", "--ptt", "rts", "--ptt-port", "/nonexistent/tty"}, "the PTT line /nonexistent/tty: "},
        {{"--realtime", "--rig", "2", "--ptt-lead", "5000"}, "--ptt-lead 5000: the key's lead must be from 0 to 2000 ms"},
    };
    // A command line that was taken by mistake would start the PC, so each run has a time limit.
    support::ExeOptions bounded;
    bounded.timeout = std::chrono::seconds(30);
    for (const Case& c : cases) {
        support::TempDir dir;
        support::ExeResult r = support::run_exe(c.args, dir, bounded);
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        // Only a part of the message is looked for, since after the rig's or the device's name
        // comes a reason that this table does not fix.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
}

}  // namespace

namespace {

// The playback device is a sound server's null sink; what it plays is
// recorded from its monitor with the wall time of each sample.
TEST(HostRigKeying, NoSampleReachesThePlaybackDeviceBeforeKeyingAndLead) {
    audio_test::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    RigServer rig;
    support::TempDir dir;
    const std::string recording = (dir / "monitor.raw").string();
    pid_t rec = server.spawn({"parec", "--device=test.monitor", "--rate=48000", "--channels=1", "--format=s16le",
                              "--latency-msec=10"},
                             "", recording);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto recording_from = Clock::now();
    // Text typed with the space bar, so the first character's tone follows
    // the card's start at once; a long lead, so that it shows.
    Terminal t(dir, rig_args(rig, "2<Enter><wait 2><Space>eeee<wait 3><Esc><wait 1><Esc>3<Enter>",
                             {"--playback-device", "Test-Sink", "--ptt-lead", "400"}));
    // Stays negative if keying is never seen. The loop below asks without a pause, so the time
    // found lies close behind the real keying, and the check for a positive value catches a run
    // that never keyed.
    double keyed_at = -1;
    while (keyed_at < 0 && seconds_since(t.started()) < 20)
        if (rig.ptt() == 1) keyed_at = seconds_since(recording_from);
    EXPECT_EQ(t.wait(), 0) << t.err();
    server.stop(rec);
    ASSERT_GT(keyed_at, 0) << t.err();

    std::ifstream raw(recording, std::ios::binary);
    std::vector<int16_t> samples;
    // A read that gets less than a whole sample fails, so an odd byte at the end of the recording
    // is dropped.
    for (int16_t s; raw.read(reinterpret_cast<char*>(&s), sizeof s);) samples.push_back(s);
    size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) < 200) ++first;
    ASSERT_LT(first, samples.size()) << "nothing was played";
    // The recording has one channel at 48000 samples a second, so the index gives the seconds:
    // sample 120000 is 2.5 s in.
    const double sounded_at = double(first) / 48000;
    // The monitor's own latency puts the recording a little behind the wall
    // clock; PTT is read every few milliseconds.
    EXPECT_GE(sounded_at - keyed_at, 0.400 - 0.060) << "keyed at " << keyed_at << " s, sound at " << sounded_at;
    // Together the two bounds let the sound start between 0.34 s and 1.1 s after the keying was
    // seen.
    EXPECT_LE(sounded_at - keyed_at, 0.400 + 0.700) << "the first sample waited, but not for ever";
}

}  // namespace
