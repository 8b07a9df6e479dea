// The skimmer on a live capture device: the test's own sound server plays a
// band of signals into its sink, and the monitor skims the sink's monitor
// until SIGTERM, which ends the receivers with it, each tape finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/band_signal.h"
#include "support/pulse_server.h"
#include "support/run.h"
#include "support/tape_file.h"

namespace {

namespace fs = std::filesystem;

TEST(SkimLive, TheMonitorSkimsTheCaptureDeviceUntilSigterm) {
    audio_test::PulseServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");

    band::Band b;
    b.rate_hz = 48000;
    b.seconds = 40;
    b.noise_rms = 300;
    b.hell = {{1100, 30}, {2000, 30, 300}};
    b.carriers = {{1500, 30}};
    const std::vector<float> s = band::make(b);
    {
        // The inner block closes the stream, so the whole file is written out before pacat reads
        // it. It holds bare samples with no header, so the rate, channel count and format given to
        // pacat below must match.
        std::ofstream raw(dir / "band.raw", std::ios::binary);
        for (float x : s) {
            const int16_t w = int16_t(std::clamp(std::lround(x), -32768L, 32767L));
            raw.write(reinterpret_cast<const char*>(&w), sizeof w);
        }
    }
    const std::string err_file = (dir / "err.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child must leave by _exit, never by returning, or it would go on running the tests
        // and clean up the parent's server and directory; 127 then fails the status check below.
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        FILE* f = std::freopen(err_file.c_str(), "w", stderr);
        (void)f;
        execl(ZAVUZIZA_EXE, ZAVUZIZA_EXE, "--monitor", "--capture-device", "Monitor of Test-Sink", "--skim",
              "--tape-dir", "tapes", nullptr);
        _exit(127);
    }
    // Once it listens, the band is played into the sink.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The band lasts 40 s and SIGTERM comes 14 s after pacat is started, so the signals are still
    // being played when the monitor is told to stop.
    server.spawn({"pacat", "--device=test", "--rate=48000", "--channels=1", "--format=s16le"},
                 (dir / "band.raw").string());
    std::this_thread::sleep_for(std::chrono::seconds(14));
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls for up to 1200 * 100 ms, two minutes, so that a monitor that never ends fails the test
    // instead of hanging it.
    for (int i = 0; i < 1200 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        // Killed and then waited for, so that the monitor no longer writes into the directory when
        // it is removed.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string err = support::read_file(err_file);
    ASSERT_TRUE(ended) << err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;

    // Keyed by tone, so begin() is the lower signal and rbegin() the higher: 2000 Hz with a 300
    // ppm clock error is 2000.6 Hz.
    std::map<int, fs::path> tapes;
    const std::regex name(R"(zavuziza-\d{8}-\d{2}-(\d+)\.png)");
    for (const auto& e : fs::directory_iterator(dir / "tapes")) {
        std::smatch m;
        const std::string f = e.path().filename().string();
        if (std::regex_match(f, m, name)) tapes[std::stoi(m[1])] = e.path();
    }
    ASSERT_EQ(tapes.size(), 2u) << err;
    EXPECT_NEAR(tapes.begin()->first, 1100, 1);
    EXPECT_NEAR(tapes.rbegin()->first, 2000.6, 1);
    for (const auto& [tone, path] : tapes) {
        tapecheck::TapeFile t = tapecheck::read_tape(path);
        int lit = 0;
        for (int y = 0; y < std::min(t.picture.height, 55); ++y)
            for (int x = 80; x < 680; ++x) lit += t.picture.at(x, y) != 0;
        EXPECT_GT(lit, 2000) << path;
        EXPECT_EQ(t.text["Source"], "Monitor of Test-Sink");
    }
}

}  // namespace
