// The waterfall: a tone shows where it is, the floor stays dark, and the
// peak near a click is found within a few hertz.
#include "station/tuning/waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

std::vector<float> tone_in_noise(double hz, double amplitude, double noise, int rate, double seconds) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<float> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate) + gauss(random));
    return s;
}

TEST(HostWaterfall, ASignalShowsBrightAtItsPlaceOverADarkFloor) {
    for (int rate : {7844, 48000}) {
        SCOPED_TRACE(rate);
        host::Waterfall w(640, 64);
        std::vector<float> s = tone_in_noise(1200, 3000, 30, rate, 2.5);
        for (size_t at = 0; at < s.size(); at += 400) {
            w.feed(rate, s.data() + at, std::min<size_t>(400, s.size() - at));
            w.update();
        }
        const uint32_t* newest = w.line(0);
        const int x = int(std::lround(w.column_of(1200)));
        EXPECT_EQ(newest[x], 0xFFFFFFu) << "the tone at full scale";
        int dark = 0;
        for (int c = 0; c < w.width(); ++c) dark += std::abs(c - x) > 8 && (newest[c] & 0xFFFF00) < 0x404000;
        EXPECT_GT(dark, 600) << "the floor dark blue";
        EXPECT_NEAR(w.peak_hz(1175, 1225), 1200, 1.5);
        EXPECT_NEAR(w.peak_hz(1190, 1250), 1200, 1.5);
        // Two seconds fill the lines: a second of silence pushes the tone
        // below the middle (the transform's quarter second of length
        // smears the edge over a few lines).
        std::vector<float> quiet = tone_in_noise(1200, 0, 30, rate, 1.0);
        for (size_t at = 0; at < quiet.size(); at += 400) {
            w.feed(rate, quiet.data() + at, std::min<size_t>(400, quiet.size() - at));
            w.update();
        }
        EXPECT_LT(w.line(w.lines() / 2 - 20)[x] & 0xFFFF00, 0x404000u);
        EXPECT_EQ(w.line(w.lines() / 2 + 8)[x], 0xFFFFFFu);
    }
}

TEST(HostWaterfall, NothingHeardYetHasNoPeak) {
    host::Waterfall w(640, 64);
    EXPECT_FALSE(w.update());
    EXPECT_LT(w.peak_hz(0, 3000), 0);
}

}  // namespace
