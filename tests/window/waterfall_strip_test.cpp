// The waterfall's part of the strip without a display: where a click lands
// in hertz, the peak it tunes to, and the wheel's steps.
#include "host/window/waterfall_strip.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 7844;

// Two seconds of a tone at `hz` into the waterfall, turned into lines.
void hear(host::Waterfall& waterfall, double hz) {
    std::vector<float> s(2 * kRate);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / kRate));
    waterfall.feed(kRate, s.data(), s.size());
    waterfall.update();
}

SDL_Event click(int x) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    return e;
}

SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}

TEST(HostWaterfallStrip, AClickTunesToThePeakNearItAndTheWheelStepsByOneHertz) {
    host::Waterfall waterfall(host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines);
    host::TuningControl tuning(host::Tuning::kReceiverToneHz, nullptr, nullptr);
    std::vector<double> told;
    tuning.on_change = [&told](double hz) { told.push_back(hz); };
    host::WaterfallStrip strip(waterfall, tuning);
    hear(waterfall, 1200);

    // 1200 Hz is column 256 of 640 across 3000 Hz; a click 20 Hz off still
    // finds the signal; one 60 Hz off does not reach it and tunes to where
    // it landed.
    strip.mouse(click(256 + 4), 256 + 4, 10);
    EXPECT_NEAR(tuning.tone_hz(), 1200, 1);
    strip.mouse(click(256 + 13), 256 + 13, 10);
    EXPECT_NEAR(tuning.tone_hz(), waterfall.column_hz(256 + 13.5), 0.01);
    ASSERT_EQ(told.size(), 2u);

    tuning.set_tone(1200);
    strip.mouse(wheel(1), 0, 0);
    EXPECT_EQ(tuning.tone_hz(), 1201);
    strip.mouse(wheel(-1), 0, 0);
    strip.mouse(wheel(-1), 0, 0);
    EXPECT_EQ(tuning.tone_hz(), 1199);

    // The station's tones end at 300 and 2700 Hz.
    strip.mouse(click(0), 0, 0);
    EXPECT_EQ(tuning.tone_hz(), host::Tuning::kMinToneHz);
    strip.mouse(click(639), 639, 0);
    EXPECT_EQ(tuning.tone_hz(), host::Tuning::kMaxToneHz);
}

// The strip scrolls what it drew and draws only the new lines: after many
// draws it must show what one draw of the same waterfall shows.
TEST(HostWaterfallStrip, DrawingLineByLineShowsWhatOneWholeDrawShows) {
    host::Waterfall waterfall(host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines);
    host::TuningControl tuning(1000, nullptr, nullptr);
    host::WaterfallStrip strip(waterfall, tuning);
    for (int scale : {1, 2}) {
        const int w = 640 * scale, h = strip.height(scale);
        std::vector<uint32_t> a(size_t(w) * size_t(h)), b(a.size());
        for (int step = 0; step < 40; ++step) {
            std::vector<float> s(size_t(kRate) / 10);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = float(0.5 * std::sin(2 * M_PI * (700 + 40 * step) * double(i) / kRate));
            waterfall.feed(kRate, s.data(), s.size());
            if (step == 20) tuning.set_tone(1500);
            strip.draw(host::StripCanvas{a.data(), w, h, w});
        }
        strip.draw(host::StripCanvas{b.data(), w, h, w});
        EXPECT_EQ(a, b) << "scale " << scale;
    }
}

TEST(HostWaterfallStrip, FedAudioWakesTheWindowEveryFewLines) {
    host::Waterfall waterfall(host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines);
    host::TuningControl tuning(host::Tuning::kReceiverToneHz, nullptr, nullptr);
    host::WaterfallStrip strip(waterfall, tuning);
    int wakes = 0;
    strip.connect([&wakes] { ++wakes; });
    std::vector<float> block(100, 0.f);
    // Two seconds in blocks of 100 samples: 64 lines, a wake every two.
    for (int i = 0; i < 2 * kRate / 100; ++i) waterfall.feed(kRate, block.data(), block.size());
    const int expected = host::WaterfallStrip::kLines / host::Waterfall::kLinesAWake;
    EXPECT_GE(wakes, expected - 2);
    EXPECT_LE(wakes, expected);
    EXPECT_TRUE(strip.wants_redraw());
    strip.connect(nullptr);
}

}  // namespace

namespace {

// The skimmer's signals are marked along the bottom with their text, over
// the lines as they scroll; a click on a mark tunes to its tone exactly,
// and a click above the marks tunes as before.
TEST(HostWaterfallStrip, SkimmedSignalsAreMarkedAndAClickOnAMarkTunesToIt) {
    host::Waterfall waterfall(host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines);
    host::TuningControl tuning(host::Tuning::kReceiverToneHz, nullptr, nullptr);
    host::WaterfallStrip strip(waterfall, tuning);
    std::vector<host::WaterfallMark> marks = {{1200.4, "1200"}, {2400.0, "2400?"}};
    strip.show_marks([&marks] { return marks; });
    hear(waterfall, 1800);
    const int w = host::WaterfallStrip::kWidth, h = host::WaterfallStrip::kLines;
    std::vector<uint32_t> dots(size_t(w) * size_t(h));
    const host::StripCanvas canvas{dots.data(), w, h, w};
    strip.draw(canvas);
    auto at = [&](int x, int y) { return dots[size_t(y) * size_t(w) + size_t(x)]; };
    const int bottom = h - host::WaterfallStrip::kMarkLines;
    const int tick = int(std::lround(waterfall.column_of(1200.4)));
    EXPECT_EQ(at(tick, h - 1), 0x30FF30u) << "the tick reaches the bottom";
    EXPECT_EQ(at(tick, bottom), 0x30FF30u);
    EXPECT_NE(at(tick, bottom - 2), 0x30FF30u) << "and no higher";
    int white = 0;  // the text's dots beside the tick
    for (int y = bottom; y < h; ++y)
        for (int x = tick + 2; x < tick + 2 + 32; ++x) white += at(x, y) == 0xFFFFFFu;
    EXPECT_GT(white, 20);

    // Drawn again after the lines moved, the marks stay where they are.
    hear(waterfall, 1800);
    marks.pop_back();
    strip.draw(canvas);
    EXPECT_EQ(at(tick, h - 1), 0x30FF30u);
    const int gone = int(std::lround(waterfall.column_of(2400.0)));
    EXPECT_NE(at(gone, h - 1), 0x30FF30u) << "a signal no longer skimmed is no longer marked";

    strip.mouse(click(tick + 10), tick + 10, h - 3);
    EXPECT_DOUBLE_EQ(tuning.tone_hz(), 1200.4);
    // Above the marks, the same column tunes as a click always does, near
    // where it landed.
    strip.mouse(click(tick + 10), tick + 10, 5);
    EXPECT_NEAR(tuning.tone_hz(), waterfall.column_hz(tick + 10.5), host::WaterfallStrip::kClickReachHz);
}

}  // namespace
