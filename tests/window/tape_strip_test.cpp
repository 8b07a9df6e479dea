// The tape's part of the strip without a display: the newest line at the
// bottom, the wheel back to the first, a new line that does not move a view
// scrolled back, and the run's tape saved as a file.
#include "host/window/tape_strip.h"

#include "station/tape/tape.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/pc/vga.h"

#include "x_display.h"

namespace {

// A pass whose band is all one colour, `n` seconds after the start.
host::TapeLine pass(uint32_t colour, int n) {
    host::TapeLine line;
    line.start = host::TapeTime{int64_t(n) * 1'000'000'000, true};
    line.band.assign(size_t(host::TapeLine::kBandWidth) * host::TapeLine::kBandRows, colour);
    return line;
}

SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}

// The band's colour of each line in view, top to bottom, at the band's
// last dot (the right edge, whatever the margin).
std::vector<uint32_t> shown(host::TapeStrip& strip, int width, int height) {
    std::vector<uint32_t> dots(size_t(width) * size_t(height), 0xABCDEF);
    strip.draw(host::StripCanvas{dots.data(), width, height, width});
    std::vector<uint32_t> lines;
    const int left = std::max(0, (width - host::TapeImage::kWidth) / 2);
    const int right = left + std::min(width, host::TapeImage::kWidth) - 1;
    for (int top = height % host::TapeStrip::kRowsPerLine; top < height; top += host::TapeStrip::kRowsPerLine)
        lines.push_back(dots[size_t(top + 10) * size_t(width) + size_t(right)]);
    return lines;
}

TEST(HostTapeStrip, TheNewestLinesShowAndTheWheelGoesBackToTheFirstWithoutBeingPushedOn) {
    host::TapeStrip strip(host::TapeInfo{});
    EXPECT_EQ(strip.height(1), 3 * host::TapeStrip::kRowsPerLine);
    EXPECT_EQ(strip.height(2), 6 * host::TapeStrip::kRowsPerLine);
    for (uint32_t i = 1; i <= 5; ++i) strip.line(pass(i, int(i) * 17));
    const int w = 640, h = strip.height(1);
    EXPECT_EQ(shown(strip, w, h), (std::vector<uint32_t>{3, 4, 5}));

    strip.mouse(wheel(1), 0, 0);
    EXPECT_EQ(shown(strip, w, h), (std::vector<uint32_t>{2, 3, 4}));
    // Scrolled back, a new line leaves the view as it is.
    strip.line(pass(6, 6 * 17));
    EXPECT_EQ(shown(strip, w, h), (std::vector<uint32_t>{2, 3, 4}));
    // No further back than the first line.
    strip.mouse(wheel(10), 0, 0);
    EXPECT_EQ(shown(strip, w, h), (std::vector<uint32_t>{1, 2, 3}));
    // Back at the bottom, new lines come in.
    strip.mouse(wheel(-20), 0, 0);
    EXPECT_EQ(shown(strip, w, h), (std::vector<uint32_t>{4, 5, 6}));
    strip.line(pass(7, 7 * 17));
    EXPECT_EQ(shown(strip, w, h), (std::vector<uint32_t>{5, 6, 7}));
    // At twice the scale, twice as many lines.
    EXPECT_EQ(shown(strip, 1280, strip.height(2)), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));
}

// While a line is being painted and nothing else moves, the strip draws
// only that line again, and shows the same as a strip drawn whole; a line
// that ends draws the strip whole.
TEST(HostTapeStrip, OnlyTheLineBeingPaintedIsDrawnAgainWhileItGrows) {
    host::TapeStrip strip(host::TapeInfo{});
    host::Tape tape(host::TapeClock::live(0), [&](host::TapeLine&& line) { strip.line(line); });
    strip.show_painting(&tape);
    tape.card({{pc::CardDirection::capturing, 7844}, 0});
    int value = 0;
    // Pixel values as the receive screen paints them: 8 dots each, a
    // column of 14 values every 2 dots, 4200 values a pass.
    auto paint = [&](int count) {
        std::vector<pc::PaintedDot> dots;
        for (int end = value + count; value < end; ++value) {
            const int m = value % 4200, x = 2 * (m / 14), vert = 27 - 2 * (m % 14);
            const pc::Nanos at = pc::ms(50) + pc::Nanos(value) * 4'079'000;
            for (int dx : {0, 1})
                for (int row : {vert - 1, vert, vert + 27, vert + 26})
                    dots.push_back({at, int16_t(x + dx), int16_t(200 + row), 0x10203u * uint32_t(1 + value % 50)});
        }
        tape.dots(dots);
    };
    const int w = 1280, h = strip.height(2);
    std::vector<uint32_t> kept(size_t(w) * size_t(h)), fresh(size_t(w) * size_t(h));
    const host::StripCanvas canvas{kept.data(), w, h, w};
    paint(4200 + 300);  // a pass ended, the next begun
    host::StripArea area = strip.draw(canvas);
    EXPECT_EQ(area.height, h) << "drawn whole at first";
    paint(500);
    area = strip.draw(canvas);
    EXPECT_EQ(area.y, h - host::TapeStrip::kRowsPerLine);
    EXPECT_EQ(area.height, host::TapeStrip::kRowsPerLine);
    EXPECT_EQ(area.width, w);
    strip.draw(host::StripCanvas{fresh.data(), w, h, w});
    EXPECT_TRUE(kept == fresh) << "the line drawn again shows as the whole strip does";
    paint(4200);  // another pass ends
    EXPECT_EQ(strip.draw(canvas).height, h);
}

TEST(HostTapeStrip, KeepsABoundedRunAndSavesItAsATape) {
    host::TapeStrip strip(host::TapeInfo{"test", "DL1ABC", "857.84 Hz", "zavuziza"});
    const std::string path = (std::filesystem::temp_directory_path() / "tape-strip-test.png").string();
    EXPECT_THROW(strip.save(path), host::TapeError) << "nothing to save yet";
    // More colours in a line than a palette holds are kept too.
    host::TapeLine many = pass(0, 0);
    for (size_t i = 0; i < many.band.size(); ++i) many.band[i] = uint32_t(i);
    strip.line(many);
    for (size_t i = 1; i < host::TapeStrip::kKeptLines + 3; ++i) strip.line(pass(uint32_t(i), int(i)));
    EXPECT_EQ(strip.kept(), host::TapeStrip::kKeptLines);

    host::TapeStrip small(host::TapeInfo{});
    small.line(many);
    small.line(pass(0x00FF00, 17));
    small.save(path);
    int w = 0, h = 0;
    std::vector<uint32_t> tape = window_test::read_png(path, &w, &h);
    ASSERT_EQ(w, host::TapeImage::kWidth);
    ASSERT_EQ(h, 2 * host::TapeImage::kLineRows);
    EXPECT_EQ(tape[size_t(3) * size_t(w) + 80 + 7] & 0xFFFFFF, (3u * 600 + 7) & 0xFFFFFF);
    EXPECT_EQ(tape[size_t(56 + 3) * size_t(w) + 100], 0x00FF00u);
    std::filesystem::remove(path);
}

// The characters drawn in white on the canvas at row `y` from x = 0 to
// `width` (a cell of 8 dots each), read back by their glyphs; '?' for a
// cell that is no character, nothing for empty ones at either end.
std::string text_at(const std::vector<uint32_t>& dots, int canvas_width, int y, int width) {
    std::string read;
    for (int x = 0; x + 8 <= width; x += 8) {
        char found = '?';
        for (int ch = 32; ch < 127 && found == '?'; ++ch) {
            const uint8_t* glyph = &pc::fonts::Lat15_VGA8[ch * 8];
            bool same = true;
            for (int gy = 0; gy < 8 && same; ++gy)
                for (int gx = 0; gx < 8 && same; ++gx)
                    same = ((glyph[gy] & (0x80 >> gx)) != 0) ==
                           (dots[size_t(y + gy) * size_t(canvas_width) + size_t(x + gx)] == host::TapeImage::kText);
            if (same) found = char(ch);
        }
        read += found;
    }
    read.erase(0, read.find_first_not_of(' ') == std::string::npos ? read.size() : read.find_first_not_of(' '));
    while (!read.empty() && read.back() == ' ') read.pop_back();
    return read;
}

// Where the tape's own margin is cut (a window narrower than the tape), the
// time shows in whole parts that fit: the hours and minutes, and below them
// the seconds, named as such (a lone ":53" reads as another time); a margin
// too narrow for them shows none, and nothing runs into the band.
TEST(HostTapeStrip, ANarrowMarginShowsTheTimeInPartsThatFit) {
    struct Case {
        int width;
        bool relative;  // from a recording's start
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {640, false, "02:53", "53 s"},  // scale 1: 40 dots of margin
        {640, true, "02:53", "53 s"},   // "+02:53:53"
        {632, false, "", ""},           // 32 dots: no room for the hours and minutes
        {600, false, "", ""},           // no margin at all
        {680, false, "", ""},           // the tape's own margin, its own text (below)
    };
    for (const Case& c : cases) {
        host::TapeStrip strip(host::TapeInfo{});
        host::TapeLine line = pass(0x0000FF, 0);
        line.start = host::TapeTime{(2 * 3600 + 53 * 60 + 53) * 1'000'000'000LL, c.relative};
        strip.line(line);
        const int h = host::TapeStrip::kRowsPerLine;
        std::vector<uint32_t> dots(size_t(c.width) * size_t(h), 0);
        strip.draw(host::StripCanvas{dots.data(), c.width, h, c.width});
        const int margin = host::TapeImage::kMargin - std::max(0, host::TapeImage::kWidth - c.width);
        if (c.width >= host::TapeImage::kWidth) {
            EXPECT_EQ(text_at(dots, c.width, host::TapeImage::kTimeRow, margin), "02:53:53");
            continue;
        }
        EXPECT_EQ(text_at(dots, c.width, host::TapeImage::kTimeRow, margin), c.first) << c.width;
        EXPECT_EQ(text_at(dots, c.width, host::TapeImage::kDialRow, margin), c.second) << c.width;
        // The band starts right after the margin, untouched.
        for (int y = 0; y < host::TapeLine::kBandRows; ++y)
            ASSERT_EQ(dots[size_t(y) * size_t(c.width) + size_t(margin)], 0x0000FFu) << c.width << " row " << y;
    }
}

// The reader's text of a line shows under its band, whether it comes
// before or after the tape's line, and draws the line again.
TEST(HostTapeStrip, TheTextReadShowsUnderItsLine) {
    host::TapeStrip strip(host::TapeInfo{});
    const int w = host::TapeImage::kWidth, h = 2 * host::TapeStrip::kRowsPerLine;
    std::vector<uint32_t> dots(size_t(w) * size_t(h), 0);
    const host::StripCanvas canvas{dots.data(), w, h, w};
    host::ReadLine early;
    early.start = host::TapeTime{17'000'000'000, true};
    early.text = "DE AB1CD";
    strip.read(early);
    strip.line(pass(0x0000FF, 0));
    strip.line(pass(0x00FF00, 17));
    strip.draw(canvas);
    const int under = host::TapeImage::kLineRows + 1;
    EXPECT_EQ(text_at(dots, w, host::TapeStrip::kRowsPerLine + under, host::TapeImage::kMargin + 8 * 8),
              "DE AB1CD");
    EXPECT_EQ(text_at(dots, w, under, w), "") << "nothing read from the first line yet";
    host::ReadLine late;
    late.start = host::TapeTime{0, true};
    late.text = "CQ CQ";
    strip.read(late);
    EXPECT_TRUE(strip.wants_redraw());
    strip.draw(canvas);
    EXPECT_EQ(text_at(dots, w, under, host::TapeImage::kMargin + 5 * 8), "CQ CQ");
}

}  // namespace
