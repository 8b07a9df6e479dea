// The shaped transmission end to end: the terminal in real time sends text
// into the test's own sound server, the sink's monitor is recorded, and the
// recording is measured and then read by the terminal's own receiver, once
// shaped and once with --tx-raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/audio/audio.h"
#include "support/hell_signal.h"
#include "support/pulse_server.h"
#include "support/run.h"
#include "support/screen_files.h"
#include "support/wav_file.h"
#include "tuning/occupied_band.h"

extern "C" const char* __tsan_default_suppressions();

namespace {

constexpr int kSinkRate = 48000;
constexpr double kTone = 21446.0 / 25;

class ShapedTransmission : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << why;
    }

    std::string playback_device() {
        std::ostringstream list;
        host::list_audio_devices(list);
        std::istringstream lines(list.str().substr(list.str().find("Playback devices:")));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  ", 0) == 0 && line.find("Test-Sink") != std::string::npos) return line.substr(2);
        return "";
    }

    // What the sink played while the terminal sent "CQ DE AB1CD" with
    // `extra`, from a quarter of a second before the first sound to a
    // quarter of a second after the last.
    std::vector<float> sent(const std::vector<std::string>& extra) {
        const std::string raw = server.dir.file("sink.raw");
        pid_t rec = server.spawn({"parec", "--device=test.monitor", "--rate=48000", "--channels=1",
                                  "--format=s16le", "--latency-msec=20", "--raw"},
                                 "", raw);
        support::TempDir dir;
        dir.write("CALLSIGN.TXT", "AB1CD\n");
        const std::string suppressions = dir.write("tsan.supp", __tsan_default_suppressions()).string();
        std::vector<std::string> args = {"--realtime", "--playback-device", playback_device(), "--max-seconds", "60",
                                         "--script",
                                         "<wait 1>2<Enter><wait 1><Space><wait 1>cq de ab1cd<wait 7><Esc><wait 1>"
                                         "<Esc>3<Enter>"};
        args.insert(args.end(), extra.begin(), extra.end());
        support::ExeResult r = support::run_exe(
            args, dir.path(),
            {.timeout = std::chrono::seconds(60), .env = {{"TSAN_OPTIONS", "suppressions=" + suppressions}}});
        server.stop(rec);
        EXPECT_EQ(r.status, 0) << r.err;

        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<int16_t> got(bytes.size() / 2);
        std::memcpy(got.data(), bytes.data(), got.size() * 2);
        // Cut with the quiet that the sink played around the sound, so that
        // the cut puts no edge of its own into the spectrum.
        auto loud = [](int16_t v) { return std::abs(int(v)) > 100; };
        const size_t first = size_t(std::find_if(got.begin(), got.end(), loud) - got.begin());
        const size_t last = got.size() - size_t(std::find_if(got.rbegin(), got.rend(), loud) - got.rbegin());
        const size_t margin = kSinkRate / 4;
        if (first >= last || first < margin || last + margin > got.size()) return {};
        return {got.begin() + std::ptrdiff_t(first - margin), got.begin() + std::ptrdiff_t(last + margin)};
    }

    audio_test::PulseServer server;
};

// The receive band's dots that are lit when the terminal plays `recording`.
std::vector<bool> lit_band(const std::vector<float>& recording) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    // The sink hears the card after the mixer's volumes, far below the
    // level a radio's audio comes in at: brought up to it.
    float peak = 1;
    for (float s : recording) peak = std::max(peak, std::abs(s));
    std::vector<int16_t> wav(kSinkRate, 0);
    for (float s : recording) wav.push_back(int16_t(std::lround(s * 15000 / peak)));
    support::write_wav(dir / "sent.wav", wav, kSinkRate);
    support::ExeResult r = support::run_headless(dir, "2<Enter><wait 11><shot rx.png><Esc>3<Enter>",
                                                 {"--input", (dir / "sent.wav").string(), "--max-seconds", "60"});
    EXPECT_EQ(r.status, 0) << r.err;
    const support::Picture shot = support::read_png(dir / "rx.png");
    std::vector<bool> lit;
    for (int row = 0; row < hell::kBandRows; ++row)
        for (int x = 0; x < hell::kBandWidth; ++x)
            lit.push_back(shot.at(x, hell::kBandTop + row) != support::rgb6(0, 0, 0));
    return lit;
}

TEST_F(ShapedTransmission, ThePlaybackStreamKeepsToTheToneAndStillReads) {
    const std::vector<float> shaped = sent({});
    const std::vector<float> raw = sent({"--tx-raw"});
    ASSERT_GT(shaped.size(), size_t(3 * kSinkRate)) << "the text takes more than 4 s";
    ASSERT_GT(raw.size(), size_t(3 * kSinkRate));
    const auto before = tuning_test::occupied_band(raw, kSinkRate, kTone);
    const auto after = tuning_test::occupied_band(shaped, kSinkRate, kTone);
    std::printf("playback stream: 99%% width %.0f Hz raw, %.0f Hz shaped; beyond 1 kHz %.1f dB raw, %.1f dB shaped\n",
                before.width_hz, after.width_hz, before.beyond_khz_db, after.beyond_khz_db);
    EXPECT_GT(before.width_hz, 700);
    EXPECT_LE(after.width_hz, 400);
    EXPECT_LE(after.beyond_khz_db, -60);

    // The receiver reads both alike: the dots lit by the raw transmission
    // are lit by the shaped one, and few others (the rounded edges light a
    // dot's neighbour faintly here and there).
    const std::vector<bool> raw_dots = lit_band(raw), shaped_dots = lit_band(shaped);
    size_t lit_raw = 0, missing = 0, extra = 0;
    for (size_t i = 0; i < raw_dots.size(); ++i) {
        lit_raw += raw_dots[i];
        missing += raw_dots[i] && !shaped_dots[i];
        extra += !raw_dots[i] && shaped_dots[i];
    }
    std::printf("receive band: %zu dots lit raw; shaped, %zu of them dark and %zu others lit\n", lit_raw, missing,
                extra);
    EXPECT_GT(lit_raw, 1000u);
    EXPECT_LT(double(missing), 0.05 * double(lit_raw));
    EXPECT_LT(double(extra), 0.15 * double(lit_raw));
}

}  // namespace
