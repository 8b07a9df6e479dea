// Tuning in the window on a private X server: a click on a signal in the
// waterfall moves the station's tone there, and the receive band, black
// while the tone was elsewhere, starts to read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/audio_signal.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using window_test::XDisplay;

// The receive band on the PC's screen.
constexpr int kBandTop = 200, kBandRows = 55, kBandWidth = 600;

size_t lit_band_dots(const std::vector<uint32_t>& window, int width) {
    size_t lit = 0;
    for (int y = kBandTop; y < kBandTop + kBandRows; ++y)
        for (int x = 0; x < kBandWidth; ++x) lit += (window[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) != 0;
    return lit;
}

// The tone the title shows ("... - tone 1200.0 Hz"), or a negative number.
double title_tone(const std::string& title) {
    std::smatch m;
    static const std::regex tone("tone ([0-9.]+) Hz");
    return std::regex_search(title, m, tone) ? std::atof(m[1].str().c_str()) : -1;
}

TEST(HostWindowTuning, AClickOnASignalInTheWaterfallTunesToItAndTheBandReads) {
    XDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    fs::path dir = fs::temp_directory_path() / ("window-tuning-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "CALLSIGN.TXT") << "DL1ABC\n";
    // A steady carrier at 1200 Hz, far outside the receiver's band.
    constexpr int kRate = 48000;
    audio_test::write_wav((dir / "carrier.wav").string(), kRate, 1,
                               audio_test::tone(1200, kRate, size_t(kRate) * 60, 9000));

    window_test::KilledAtEnd terminal{window_test::start_terminal(x, dir.string(), {"--scale", "1", "--input", "carrier.wav"})};

    unsigned long id = x.find_window("Z A V U Z I Z A");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_NEAR(title_tone(x.window_name(id)), 857.8, 0.1) << x.window_name(id);
    ASSERT_TRUE(x.press(id, {"2", "Return"}));  // the receive screen

    // Three seconds of the carrier off tune: the band stays black, and the
    // waterfall has seen it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int w = 0, h = 0;
    std::vector<uint32_t> before = x.capture(id, &w, &h);
    ASSERT_GE(h, 480 + 32) << "no strip below the screen";
    EXPECT_EQ(lit_band_dots(before, w), 0u);

    // 1200 Hz is dot 256 of the 640 across 0 to 3000 Hz; a click 8 Hz
    // beside it, in the waterfall below the screen.
    const std::string click = "xdotool mousemove --window " + std::to_string(id) + " 258 " + std::to_string(480 + 30) +
                              " click 1";
    int status = 0;
    x.run(click + " 2>&1", &status);
    ASSERT_EQ(status, 0);

    double tone = -1;
    size_t lit = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        tone = title_tone(x.window_name(id));
        std::vector<uint32_t> after = x.capture(id, &w, &h);
        if (!after.empty()) lit = lit_band_dots(after, w);
        if (std::abs(tone - 1200) <= 5 && lit > 1000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NEAR(tone, 1200, 5) << x.window_name(id);
    EXPECT_GT(lit, 1000u) << "the band does not read after tuning";
    fs::remove_all(dir);
}

}  // namespace
