// The waterfall: a tone shows where it is, the floor stays dark, and the
// peak near a click is found within a few hertz.
#include "station/tuning/waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/hell_signal.h"

namespace {

std::vector<float> tone_in_noise(double hz, double amplitude, double noise, int rate, double seconds) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<float> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate) + gauss(random));
    return s;
}

void feed(host::Waterfall& w, int rate, const std::vector<float>& s) {
    for (size_t at = 0; at < s.size(); at += 400) {
        w.feed(rate, s.data() + at, std::min<size_t>(400, s.size() - at));
        w.update();
    }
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

// The transmitter's own Hell signal at full strength, about 85 dB over
// noise at -60 or -80 dBFS: the scale reaches up to it, so that only its core
// shows white and its keying's sidebands show in shades.
TEST(HostWaterfall, AStrongSignalShowsWhiteOnlyAtItsCore) {
    const int rate = hell::kTxRateHz;
    const double tone_hz = double(rate) / 25;  // 857.84 Hz
    const std::vector<int16_t> hell_signal = hell::keyed("CQ CQ DE DL1ABC DL1ABC PSE K");
    for (double noise : {1e-3, 1e-4}) {
        SCOPED_TRACE(noise);
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0, noise);
        std::vector<float> s(size_t(rate) * 4);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = float(hell_signal[i % hell_signal.size()] / 32768.0 + gauss(random));
        host::Waterfall w(640, 64);
        feed(w, rate, s);
        double farthest_white = 0;
        for (int l = 0; l < w.lines(); ++l)
            for (int x = 0; x < w.width(); ++x)
                if (w.line(l)[x] == 0xFFFFFFu)
                    farthest_white = std::max(farthest_white, std::abs(w.column_hz(x + 0.5) - tone_hz));
        EXPECT_GT(farthest_white, 0) << "the strong signal's core at full scale";
        EXPECT_LT(farthest_white, 25) << "Hz from the strong signal, white";
    }
}

// Over noise at -60 or -80 dBFS (a quiet receiver's line), a tone 40 dB over
// the noise shows bright with its shape, and a tone as strong as the noise in
// the waterfall's bin (4 Hz) still shows above the floor: the floor is the
// noise's, whatever its level.
TEST(HostWaterfall, ATone40DbOverTheNoiseAndOneAtTheNoiseBothShow) {
    const int rate = 7844;
    for (double noise : {1e-3, 1e-4}) {
        SCOPED_TRACE(noise);
        const double at_noise = noise * 4 / std::sqrt(double(rate));  // its power over 4 Hz of the noise's
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0, noise);
        std::vector<float> s(size_t(rate) * 4);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = float(100 * at_noise * std::sin(2 * M_PI * 1200 * double(i) / rate) +
                         at_noise * std::sin(2 * M_PI * 2200 * double(i) / rate) + gauss(random));
        host::Waterfall w(640, 64);
        feed(w, rate, s);
        // The green and blue that rise from the floor's dark blue, over
        // every line.
        auto shade = [&](int x) {
            double sum = 0;
            for (int l = 0; l < w.lines(); ++l) sum += double((w.line(l)[x] >> 8 & 0xFF) + (w.line(l)[x] & 0xFF));
            return sum / w.lines();
        };
        auto brightest_near = [&](double hz) {
            const int x = int(w.column_of(hz));
            return std::max({shade(x - 1), shade(x), shade(x + 1)});
        };
        double floor = 0;
        for (double hz = 1500; hz < 1900; hz += 10) floor += shade(int(w.column_of(hz))) / 40;
        const int strong_x = int(w.column_of(1200));
        EXPECT_GT(brightest_near(1200), floor + 150) << "the tone 40 dB over the noise";
        EXPECT_LT(std::max(shade(strong_x - 4), shade(strong_x + 4)), brightest_near(1200) - 100)
            << "the tone 40 dB over the noise: its shape falls off beside it";
        EXPECT_GT(brightest_near(2200), floor + 10) << "the tone at the noise, over the floor at " << floor;
    }
}

}  // namespace

// Other readers take the lines' levels each at its own pace, without taking
// them from the window: one that looks after every update, one that looks
// seldom (and gets no more than the lines kept), one that comes late.
TEST(HostWaterfall, ReadersTakeTheLinesLevelsEachAtItsOwnPace) {
    constexpr int kRate = 7844;
    host::Waterfall w(640, 64);
    const std::vector<float> s = tone_in_noise(1200, 3000, 30, kRate, 4);
    std::vector<uint8_t> often, seldom;
    uint64_t often_seen = 0, seldom_seen = 0;
    int looks = 0;
    for (size_t at = 0; at < s.size(); at += 400) {
        w.feed(kRate, s.data() + at, std::min<size_t>(400, s.size() - at));
        w.update();
        often_seen = w.rows_since(often_seen, often);
        if (++looks % 30 == 0) seldom_seen = w.rows_since(seldom_seen, seldom);
    }
    seldom_seen = w.rows_since(seldom_seen, seldom);
    std::vector<uint8_t> late;
    EXPECT_EQ(w.rows_since(0, late), w.lines_made());
    EXPECT_EQ(often_seen, w.lines_made());
    EXPECT_EQ(seldom_seen, w.lines_made());
    ASSERT_GT(w.lines_made(), 64u);
    EXPECT_EQ(often.size(), size_t(w.lines_made()) * 640) << "every line, once";
    EXPECT_EQ(late.size(), 64u * 640) << "the lines kept";
    // Whoever took them, the newest lines are the same, and the same as the
    // window's picture: level L is colour(L / 255).
    EXPECT_TRUE(std::equal(late.end() - 640 * 10, late.end(), often.end() - 640 * 10));
    EXPECT_TRUE(std::equal(late.end() - 640 * 10, late.end(), seldom.end() - 640 * 10));
    const int x = int(std::lround(w.column_of(1200)));
    const uint8_t* newest = &late[late.size() - 640];
    EXPECT_GT(newest[x], 200);
    EXPECT_LT(newest[100], 100);
    for (int c : {x, 100}) {
        const uint32_t window = w.line(0)[c], page = host::Waterfall::colour(newest[c] / 255.0);
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int(window >> shift & 0xFF), int(page >> shift & 0xFF), 3) << c;
    }
    // Nothing new: nothing taken.
    std::vector<uint8_t> none;
    EXPECT_EQ(w.rows_since(often_seen, none), often_seen);
    EXPECT_TRUE(none.empty());
}
