// The host's sound devices, against a sound server that the test starts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "host/audio/audio.h"
#include "host/audio/capture_jack.h"
#include "host/audio/playback_jack.h"
#include "support/pulse_server.h"
#include "support/run.h"

using namespace audio_test;

extern "C" const char* __tsan_default_suppressions();

namespace {

// The window's audio: both devices, the ones named or the host's defaults.
host::AudioSettings window_audio() {
    host::AudioSettings settings;
    settings.use_devices = settings.capture = settings.playback = true;
    return settings;
}

class HostAudioDevices : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << why;
    }

    std::string device_named(bool capture, const std::string& part) {
        std::ostringstream list;
        host::list_audio_devices(list);
        std::string text = list.str();
        size_t from = text.find(capture ? "Capture devices:" : "Playback devices:");
        size_t to = capture ? text.find("Playback devices:") : std::string::npos;
        std::istringstream lines(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("  ", 0) == 0 && line.find(part) != std::string::npos) return line.substr(2);
        return "";
    }

    // Moves the card's converter along the clock, as the machine would:
    // `step(samples)` for every stretch of `rate` samples that became due.
    // Returns the ratio of the PC's time to wall time once the device runs.
    template <class Step>
    double run_card(pc::Clock& clock, int rate, double seconds, Step step) {
        pc::Nanos start = clock.now();
        int64_t done = 0, total = static_cast<int64_t>(seconds * rate);
        auto wall_start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> moving;
        pc::Nanos moved_at = 0;
        while (done < total) {
            clock.wait_until(clock.now() + 20 * pc::kNanosPerMs);
            pc::Nanos now = clock.now();
            if (!moving && now > start) moving = std::chrono::steady_clock::now(), moved_at = now;
            int64_t due = std::min<int64_t>(total, (now - start) * rate / pc::kNanosPerSecond);
            if (due > done) step(static_cast<size_t>(due - done));
            done = std::max(done, due);
            if (std::chrono::steady_clock::now() - wall_start > std::chrono::seconds(30)) {
                ADD_FAILURE() << "the clock stands";
                return 0;
            }
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - *moving).count();
        return double(clock.now() - moved_at) / 1e9 / wall;
    }

    // The terminal in real time with `args`, in a thread of its own (join
    // it before reading `into`), in a fresh folder with a call sign. Under
    // ThreadSanitizer it excuses the sound server's library as this test
    // does.
    std::thread start_terminal(std::vector<std::string> args, support::ExeResult& into) {
        terminal_dir.write("CALLSIGN.TXT", "AB1CD\n");
        const std::string suppressions =
            terminal_dir.write("tsan.supp", __tsan_default_suppressions()).string();
        args.insert(args.begin(), "--realtime");
        return std::thread([this, args, suppressions, &into] {
            into = support::run_exe(args, terminal_dir,
                                    {.timeout = std::chrono::seconds(60),
                                     .env = {{"TSAN_OPTIONS", "suppressions=" + suppressions}}});
        });
    }

    PulseServer server;
    support::TempDir terminal_dir;
};

// Monitors are listed without any setting, apart from the inputs, and open
// by name like any capture device; an empty list of inputs says so.
TEST_F(HostAudioDevices, ListsMonitorsApartAndOpensThemByName) {
    std::ostringstream list;
    host::list_audio_devices(list);
    const std::string text = list.str();
    const size_t monitors = text.find("Monitors (");
    ASSERT_NE(monitors, std::string::npos) << text;
    EXPECT_LT(text.find("Capture devices:"), monitors);
    // The test's sound server has a sink and no source of its own: no
    // heading stands empty.
    EXPECT_NE(text.find("Capture devices: none but the monitors below (the sound server offers no microphone or "
                        "line input)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Monitor of Test-Sink\n", monitors), std::string::npos) << text;
    EXPECT_LT(monitors, text.find("Playback devices:"));
    EXPECT_NE(device_named(false, "Test-Sink"), "");

    host::AudioSettings settings = window_audio();
    settings.capture_device = "Monitor of Test-Sink";
    host::AudioSetup setup = host::open_audio(settings);
    EXPECT_TRUE(dynamic_cast<host::CaptureJack*>(setup.input.get()));
}

// A name that is not there is refused, naming the closest ones.
TEST_F(HostAudioDevices, AnUnknownDeviceNameShowsTheClosestNames) {
    const struct { bool capture; const char* name; const char* closest; } cases[] = {
        {false, "No Such Sink", "\"Test-Sink\""},
        {false, "test-sink ", "\"Test-Sink\""},
        {true, "monitor of test", "\"Monitor of Test-Sink\""},
        {true, "Monitor of Test-Sinc", "\"Monitor of Test-Sink\""},
    };
    for (const auto& c : cases) {
        host::AudioSettings settings = window_audio();
        (c.capture ? settings.capture_device : settings.playback_device) = c.name;
        try {
            host::open_audio(settings);
            ADD_FAILURE() << c.name << " was opened";
        } catch (const host::HostError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(std::string("the closest: ") + c.closest), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

TEST_F(HostAudioDevices, AToneThroughTheOutputJackReachesTheSink) {
    host::AudioSettings settings = window_audio();
    settings.playback_device = device_named(false, "Test-Sink");
    host::AudioSetup setup = host::open_audio(settings);
    ASSERT_TRUE(setup.input);
    ASSERT_TRUE(setup.output);
    ASSERT_TRUE(setup.clock);

    std::string raw = server.dir.file("sink.raw");
    pid_t rec = server.spawn({"parec", "--device=test.monitor", "--rate=48000", "--channels=1", "--format=s16le",
                              "--latency-msec=20", "--raw"},
                             "", raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const int rate = 21446;
    const double f = 857.8, a = 16384;
    int64_t n = 0;
    std::vector<float> block, mic;
    double speed = run_card(*setup.clock, rate, 2.0, [&](size_t count) {
        // A playing card listens to its microphone input too.
        mic.resize(count);
        if (setup.input) setup.input->read(rate, mic.data(), count);
        block.resize(count);
        for (float& s : block) s = static_cast<float>(a * std::sin(2 * M_PI * f * double(n++) / rate));
        setup.output->write(rate, block.data(), count);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the lead drains
    server.stop(rec);

    // The PC's time runs at the device's speed.
    EXPECT_NEAR(speed, 1.0, 0.1);
    auto* jack = dynamic_cast<host::PlaybackJack*>(setup.output.get());
    ASSERT_TRUE(jack);
    EXPECT_EQ(jack->dropped(), 0);
    // Dry once, at the end: no gap within the tone.
    EXPECT_EQ(jack->device().dry_spells(), 1);

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> got((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> rec_samples(got.size() / 2);
    std::memcpy(rec_samples.data(), got.data(), rec_samples.size() * 2);
    // The loudest second of the recording.
    ASSERT_GT(rec_samples.size(), 48000u * 2);
    size_t best = 0;
    double best_rms = 0;
    for (size_t at = 0; at + 48000 <= rec_samples.size(); at += 4800) {
        double r = rms(rec_samples.data() + at, 48000);
        if (r > best_rms) best_rms = r, best = at;
    }
    const int16_t* x = rec_samples.data() + best;
    EXPECT_NEAR(peak_frequency(x, 48000, 48000, f, 5, 0.1), f, 0.3);
    EXPECT_NEAR(amplitude_at(x, 48000, f, 48000), a, a * 0.03);
}

TEST_F(HostAudioDevices, AFilePlayedIntoTheServerArrivesThroughTheInputJack) {
    host::AudioSettings settings = window_audio();
    settings.capture_device = device_named(true, "Monitor of Test-Sink");
    ASSERT_NE(settings.capture_device, "");
    host::AudioSetup setup = host::open_audio(settings);
    ASSERT_TRUE(setup.input);
    ASSERT_TRUE(setup.clock);

    const double f = 857.8, a = 16384;
    std::string wav = server.dir.file("tone.wav");
    write_wav(wav, 44100, 1, tone(f, 44100, 44100 * 2, a));

    const int rate = 7844;
    std::vector<float> got;
    std::vector<float> block;
    bool playing = false;
    double speed = run_card(*setup.clock, rate, 3.5, [&](size_t count) {
        block.resize(count);
        setup.input->read(rate, block.data(), count);
        got.insert(got.end(), block.begin(), block.end());
        if (!playing && got.size() > rate / 2) {
            server.spawn({"paplay", "--device=test", wav});
            playing = true;
        }
    });
    EXPECT_NEAR(speed, 1.0, 0.1);
    auto* jack = dynamic_cast<host::CaptureJack*>(setup.input.get());
    ASSERT_TRUE(jack);
    EXPECT_LT(jack->missing(), rate / 50) << "the jack ran dry";

    size_t best = 0;
    double best_rms = 0;
    for (size_t at = 0; at + rate <= got.size(); at += rate / 10) {
        double r = rms(got.data() + at, rate);
        if (r > best_rms) best_rms = r, best = at;
    }
    const float* x = got.data() + best;
    EXPECT_NEAR(peak_frequency(x, rate, rate, f, 5, 0.1), f, 0.3);
    EXPECT_NEAR(amplitude_at(x, rate, f, rate), a, a * 0.03);
}

// A capture device that stops delivering while the terminal receives: it
// says so once, keeps running on silence, opens the device again when it is
// back, and the program never takes the host's loss for its card's.
enum class Loss { suspended, sink_unloaded, server_restarted };

class HostCaptureDeviceLoss : public HostAudioDevices, public ::testing::WithParamInterface<Loss> {};

TEST_P(HostCaptureDeviceLoss, TheTerminalGoesOnAndReopensTheDevice) {
    support::ExeResult r;
    // The receive screen for 14 s of the PC's time, then back to the menu
    // and off.
    std::thread terminal = start_terminal({"--capture-device", "Monitor of Test-Sink", "--max-seconds", "60",
                                           "--script", "<wait 1>2<Enter><wait 14><Esc>3<Enter>"},
                                          r);
    // Once the terminal records from the monitor, and the receive screen is
    // up.
    const std::string outputs = server.dir.file("outputs.txt");
    for (int i = 0; i < 200; ++i) {
        pid_t list = server.spawn({"pactl", "list", "short", "source-outputs"}, "", outputs);
        int status;
        waitpid(list, &status, 0);
        if (std::filesystem::file_size(outputs) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    switch (GetParam()) {
    case Loss::suspended:
        EXPECT_TRUE(server.run({"pactl", "suspend-sink", "test", "1"}));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        EXPECT_TRUE(server.run({"pactl", "suspend-sink", "test", "0"}));
        break;
    case Loss::sink_unloaded:
        EXPECT_TRUE(server.unload_sink());
        std::this_thread::sleep_for(std::chrono::seconds(4));
        EXPECT_TRUE(server.load_sink());
        break;
    case Loss::server_restarted: {
        server.kill_daemon();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::string why;
        EXPECT_TRUE(server.start(&why)) << why;
        break;
    }
    }
    terminal.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("stopped responding"), std::string::npos) << r.err;
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = r.err.find(what); at != std::string::npos; at = r.err.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"Monitor of Test-Sink\" has stopped; the input is silent"), 1u) << r.err;
    EXPECT_EQ(count("\"Monitor of Test-Sink\" is back"), 1u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Each, HostCaptureDeviceLoss,
                         ::testing::Values(Loss::suspended, Loss::sink_unloaded, Loss::server_restarted),
                         [](const auto& info) {
                             switch (info.param) {
                             case Loss::suspended: return "Suspended";
                             case Loss::sink_unloaded: return "SinkUnloaded";
                             case Loss::server_restarted: return "ServerRestarted";
                             }
                             return "";
                         });

// While the card captures, the capture device paces the PC and the playback
// device would only stream silence: once its queue has played dry it rests,
// and the sound server has one stream fewer to feed. A transmission wakes it
// before its first sample, and plays whole.
TEST_F(HostAudioDevices, ThePlaybackDeviceRestsWhileTheCardCaptures) {
    // The sound server's playback streams, ours and the one that keeps the
    // sink busy; -1 when they cannot be listed.
    const std::string inputs = server.dir.file("inputs.txt");
    auto streams = [&] {
        if (!server.run({"pactl", "list", "short", "sink-inputs"}, inputs)) return -1;
        std::ifstream in(inputs);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    };
    // Waits up to `seconds` for `count` streams; the count seen last.
    auto await_streams = [&](int count, double seconds) {
        int seen = streams();
        for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
             seen != count && std::chrono::steady_clock::now() < end; seen = streams())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return seen;
    };
    ASSERT_EQ(await_streams(1, 5), 1) << "the stream that keeps the sink busy";
    const std::string raw = server.dir.file("sink.raw");
    pid_t rec = server.spawn({"parec", "--device=test.monitor", "--rate=8000", "--channels=1", "--format=s16le",
                              "--latency-msec=20", "--raw"},
                             "", raw);

    support::ExeResult r;
    // The receive screen, a call sign sent from it, and back to receiving.
    std::thread terminal =
        start_terminal({"--capture-device", "Monitor of Test-Sink", "--playback-device",
                        device_named(false, "Test-Sink"), "--max-seconds", "60", "--script",
                        "<wait 1>2<Enter><wait 4><Space><wait 1>ab1cd<wait 6><Esc><wait 4><Esc>3<Enter>"},
                       r);
    // The terminal's stream comes with its start, and goes once the card
    // has captured for a while.
    const int started = await_streams(2, 5);
    const int receiving = await_streams(1, 8);
    const int sending = await_streams(2, 8);
    const int receiving_again = await_streams(1, 12);
    terminal.join();
    server.stop(rec);
    EXPECT_EQ(started, 2) << "the terminal's playback device";
    EXPECT_EQ(receiving, 1) << "the playback device rests while the card captures";
    EXPECT_EQ(sending, 2) << "and plays when the card does";
    EXPECT_EQ(receiving_again, 1) << "and rests again";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("has stopped"), std::string::npos) << r.err;

    // The transmission reached the sink: its five characters take 2 s at
    // 2.5 a second, a tone in at least half of it.
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> got((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(got.size() / 2);
    std::memcpy(samples.data(), got.data(), samples.size() * 2);
    int loud = 0;
    for (size_t at = 0; at + 800 <= samples.size(); at += 800)
        if (rms(samples.data() + at, 800) > 200) ++loud;
    EXPECT_GE(loud, 10) << "tenths of a second with the tone";
}

// No server at all: the jacks stay unplugged, the caller keeps real time,
// and the terminal says so once in its own words, whichever driver SDL
// falls back to (ALSA would print a dozen lines of its own).
TEST(HostAudioWithoutServer, FallsBackToSilenceAndSaysSoOnce) {
    for (const char* driver : {"pulseaudio", ""}) {
        ScratchDir dir;
        if (*driver)
            setenv("SDL_AUDIODRIVER", driver, 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        setenv("PULSE_SERVER", ("unix:" + dir.file("nothing-here")).c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
        setenv("HOME", dir.path.c_str(), 1);
        testing::internal::CaptureStderr();
        host::AudioSetup setup = host::open_audio(window_audio());
        std::string err = testing::internal::GetCapturedStderr();
        if (setup.input || setup.output) {
            std::cout << "this machine has a sound device of its own: driver \"" << driver << "\" not tried\n";
            continue;
        }
        EXPECT_FALSE(setup.clock) << driver;
        EXPECT_NE(err.find("the input is silent"), std::string::npos) << driver << ": " << err;
        EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << driver << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << driver << ": " << err;

        // --list-devices says why the lists are empty.
        std::ostringstream list;
        testing::internal::CaptureStderr();
        host::list_audio_devices(list);
        err = testing::internal::GetCapturedStderr();
        const std::string said = list.str();
        EXPECT_EQ(said.rfind("no audio devices: ", 0), 0u) << driver << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(err, "") << driver;

        host::AudioSettings named = window_audio();
        named.capture_device = "Some Device";
        EXPECT_THROW(host::open_audio(named), host::HostError) << driver;
    }
}

}  // namespace
