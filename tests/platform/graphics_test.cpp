/*
 * Draws through the graphics calls on an emulated VGA and compares the dots, palette registers and
 * result codes with what is expected. The screen is read back as a set of coordinates, so figures
 * are compared by shape and colours are checked separately. Graphics must be opened before
 * anything can be drawn, and the viewport, pen and colour then carry over from call to call.
 * Drawing coordinates are relative to the viewport, while those read back count from the screen's
 * corner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/conio.h"
#include "platform/graphics.h"
#include "platform/pc/machine.h"
#include "platform/power.h"

namespace {

using Dots = std::set<std::pair<int, int>>;

class Graphics : public ::testing::Test {
protected:
    // Returns void because ASSERT_EQ leaves a function with a plain return. Reading graphresult
    // also resets it, so a test starts with no old error.
    void open() {
        int16_t driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk);
    }
    // Every dot on the screen that is not colour 0.
    Dots painted() const {
        Dots d;
        for (int y = 0; y < pc::Vga::kHeight; ++y)
            for (int x = 0; x < pc::Vga::kWidth; ++x)
                if (m.vga.pixel(x, y)) d.insert({x, y});
        return d;
    }
    // Clearing the screen also sends the pen home, so moveto has to come after it. The ends are
    // given relative to the viewport, but the result is in screen coordinates.
    Dots line(int x0, int y0, int x1, int y1) {
        cleardevice();
        moveto(x0, y0);
        lineto(x1, y1);
        return painted();
    }

    pc::Machine m;
    dos::Boot boot;
};

TEST_F(Graphics, InitgraphOpensAClearedScreenWithTheDefaults) {
    // Leaves text, a dot and a changed palette behind, so that the checks below fail if initgraph
    // does not reset them.
    m.vga.put(0, 0, {'x', 0x07});
    m.vga.set_pixel(5, 5, 9);
    m.vga.set_palette(3, 0x3F);
    EXPECT_FALSE(graphics_open());
    open();
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_TRUE(graphics_open());
    EXPECT_EQ(m.vga.mode(), pc::Vga::Mode::graphics640x480);
    EXPECT_TRUE(painted().empty());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.vga.palette(i), pc::Vga::kDefaultPalette[size_t(i)]) << i;
    EXPECT_EQ(getcolor(), 15);
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    // The viewport is the whole screen.
    lineto(639, 479);
    EXPECT_EQ(m.vga.pixel(0, 0), 15);
    EXPECT_EQ(m.vga.pixel(639, 479), 15);

    // DETECT asks for the hardware to be found, and the choice is written back through both
    // pointers. Opening again also wipes the line just drawn.
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(driver, VGA);
    EXPECT_EQ(mode, VGAHI);
    EXPECT_TRUE(painted().empty());
}

TEST_F(Graphics, WithoutGraphicsNothingIsDrawnAndNothingBreaks) {
    m.faults().no_graphics_mode = true;
    int16_t driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grNotDetected);
    // Reading the result clears it, so the error is reported once.
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_FALSE(graphics_open());
    EXPECT_EQ(m.vga.mode(), pc::Vga::Mode::text80x25);

    m.vga.put(0, 0, {'x', 0x07});
    // Set directly in the VGA, this dot must be the only one left after all the refused calls.
    m.vga.set_pixel(1, 1, 4);
    cleardevice();
    clearviewport();
    setviewport(0, 0, 10, 10, 1);
    moveto(0, 0);
    lineto(100, 100);
    putpixel(2, 2, 15);
    outtextxy(0, 0, "AB");
    setpalette(1, 0x3F);
    palettetype p{16, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63}};
    setallpalette(&p);
    closegraph();
    EXPECT_EQ(graphresult(), grNoInitGraph);
    EXPECT_EQ(painted(), (Dots{{1, 1}}));
    EXPECT_EQ(m.vga.palette(1), 0x01);
    EXPECT_EQ(m.vga.cell(0, 0).ch, 'x');  // closegraph set no mode

    struct Case {
        int16_t driver, mode;
        int error;
    } refused[] = {{VGA, VGALO, grInvalidMode}, {VGA, VGAMED, grInvalidMode}, {3, 0, grNotDetected}};
    // With the fault off, the cases below are refused for their driver or mode alone.
    m.faults().no_graphics_mode = false;
    for (Case c : refused) {
        initgraph(&c.driver, &c.mode, "");
        EXPECT_EQ(graphresult(), c.error) << c.driver << "," << c.mode;
        EXPECT_FALSE(graphics_open());
    }
}

TEST_F(Graphics, ClosegraphReturnsToTextOnce) {
    open();
    closegraph();
    EXPECT_FALSE(graphics_open());
    EXPECT_EQ(m.vga.mode(), pc::Vga::Mode::text80x25);
    // A second mode set would clear the screen, so this text survives only if the next closegraph
    // does nothing.
    cputs("kept");
    closegraph();
    EXPECT_EQ(m.vga.row_text(0).substr(0, 4), "kept");
}

TEST_F(Graphics, ViewportOffsetsAndClipsDots) {
    open();
    // Both corners belong to the viewport: it is 601 dots wide and 55 high, so (600, 54) is its
    // last dot and row 55 is outside.
    setviewport(0, 200, 600, 254, 1);
    putpixel(0, 0, 9);
    putpixel(0, 55, 9);
    putpixel(601, 0, 9);
    putpixel(-1, 10, 9);
    putpixel(600, 54, 0x1C);  // colour numbers are 4 bits
    EXPECT_EQ(painted(), (Dots{{0, 200}, {600, 254}}));
    EXPECT_EQ(m.vga.pixel(0, 200), 9);
    EXPECT_EQ(m.vga.pixel(600, 254), 12);

    // Without clipping the screen's edge still bounds it.
    setviewport(630, 470, 639, 479, 0);
    // Row 470 + 9 = 479 is the last on the screen, and (-630, -470) comes out at (0, 0). The two
    // calls after that reach x = 640 and y = 480 and draw nothing, so two dots join the two from
    // before.
    putpixel(0, 9, 3);
    putpixel(-630, -470, 3);
    putpixel(10, 0, 3);
    putpixel(0, 10, 3);
    EXPECT_EQ(m.vga.pixel(630, 479), 3);
    EXPECT_EQ(m.vga.pixel(0, 0), 3);
    EXPECT_EQ(painted().size(), 4u);
}

TEST_F(Graphics, PenPositionIsRelativeToTheViewport) {
    open();
    setviewport(1, 1, 127, 127, 1);
    moveto(5, 6);
    EXPECT_EQ(getx(), 5);
    EXPECT_EQ(gety(), 6);
    lineto(20, 30);
    EXPECT_EQ(getx(), 20);
    EXPECT_EQ(gety(), 30);
    // The viewport starts at (1, 1), so pen position (5, 6) is screen dot (6, 7).
    EXPECT_EQ(m.vga.pixel(6, 7), 15);
    EXPECT_EQ(m.vga.pixel(21, 31), 15);
    // A new viewport sends the pen to its corner, and so do clearviewport and cleardevice below.
    setviewport(0, 200, 600, 254, 1);
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    moveto(3, 3);
    clearviewport();
    EXPECT_EQ(getx(), 0);
    moveto(3, 3);
    cleardevice();
    EXPECT_EQ(gety(), 0);
}

TEST_F(Graphics, BadViewportIsRefused) {
    open();
    setviewport(10, 10, 20, 20, 1);
    moveto(4, 4);
    // The first three reach past an edge of the screen; the last two have their left or top beyond
    // their right or bottom.
    const int bad[][4] = {{-1, 0, 10, 10}, {0, 0, 640, 10}, {0, 0, 10, 480}, {20, 0, 10, 10}, {0, 20, 10, 10}};
    for (const auto& b : bad) {
        setviewport(b[0], b[1], b[2], b[3], 1);
        EXPECT_EQ(graphresult(), grError) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    }
    // A refused viewport changes neither pen nor origin, so dot (0, 0) still lands at (10, 10).
    EXPECT_EQ(getx(), 4);
    putpixel(0, 0, 5);
    EXPECT_EQ(m.vga.pixel(10, 10), 5);
}

TEST_F(Graphics, ClearviewportBlanksOnlyTheViewport) {
    open();
    // The row runs on past the viewport's right edge at 600, and the two single dots lie just
    // above and below it, so clearing too much shows on three sides.
    for (int x = 0; x < 640; ++x) putpixel(x, 100, 6);
    putpixel(50, 89, 6);
    putpixel(50, 111, 6);
    setviewport(0, 90, 600, 110, 1);
    clearviewport();
    Dots left = {{50, 89}, {50, 111}};
    for (int x = 601; x < 640; ++x) left.insert({x, 100});
    EXPECT_EQ(painted(), left);
}

TEST_F(Graphics, LinetoDrawsBresenhamDotsWithBothEnds) {
    open();
    // In the shallow case y is 2x / 5 rounded: 0, 0.4, 0.8, 1.2, 1.6 and 2 give rows 0, 0, 1, 1,
    // 2, 2.
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        Dots dots;
    } cases[] = {
        {"single dot", 3, 3, 3, 3, {{3, 3}}},
        {"horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {"vertical", 4, 4, 4, 1, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
        {"shallow", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"shallow reversed", 5, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {"rising", 0, 5, 5, 3, {{0, 5}, {1, 5}, {2, 4}, {3, 4}, {4, 3}, {5, 3}}},
        {"diagonal", 7, 7, 4, 10, {{7, 7}, {6, 8}, {5, 9}, {4, 10}}},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.x0, c.y0, c.x1, c.y1), c.dots) << c.name;

    // Any line: one dot for each step along its longer axis, each next to
    // the one before, from end to end; the same dots drawn either way.
    for (int x1 = 20; x1 <= 40; x1 += 3) {
        for (int y1 = 10; y1 <= 45; y1 += 5) {
            Dots forward = line(30, 25, x1, y1);
            const bool x_major = std::abs(x1 - 30) >= std::abs(y1 - 25);
            std::vector<std::pair<int, int>> walk;  // (major, minor)
            // Putting the longer axis first lets sorting follow the line from end to end,
            // whichever way it slopes.
            for (auto [x, y] : forward) walk.push_back(x_major ? std::pair{x, y} : std::pair{y, x});
            std::sort(walk.begin(), walk.end());
            // From (30, 25) to (20, 10) the longer side is 15 steps, which makes 16 dots.
            ASSERT_EQ(walk.size(), size_t(std::max(std::abs(x1 - 30), std::abs(y1 - 25)) + 1)) << x1 << "," << y1;
            for (size_t i = 1; i < walk.size(); ++i) {
                EXPECT_EQ(walk[i].first, walk[i - 1].first + 1) << x1 << "," << y1;
                EXPECT_LE(std::abs(walk[i].second - walk[i - 1].second), 1) << x1 << "," << y1;
            }
            EXPECT_TRUE(forward.count({30, 25}) && forward.count({x1, y1})) << x1 << "," << y1;
            // Halfway points must round the same way from both ends. Between (30, 25) and (20,
            // 20), column 21 falls at 20.5, and both directions have to pick the same row.
            EXPECT_EQ(line(x1, y1, 30, 25), forward) << x1 << "," << y1;
        }
    }
}

TEST_F(Graphics, ClippedLinesKeepTheirDotsInsideTheViewport) {
    open();
    const int ends[][4] = {{-50, -20, 200, 70}, {-3, 40, 120, -9}, {60, -100, 61, 300}, {-200, 5, 400, 6}};
    for (const auto& e : ends) {
        // The same line unclipped, shifted so that all of it is on screen.
        setviewport(300, 200, 639, 479, 0);
        Dots whole = line(e[0], e[1], e[2], e[3]);
        Dots inside;
        // Cuts the reference down to the 101 by 51 dots that the clipping viewport covers.
        for (auto [x, y] : whole)
            if (x >= 300 + 0 && x <= 300 + 100 && y >= 200 + 0 && y <= 200 + 50) inside.insert({x, y});
        setviewport(300, 200, 400, 250, 1);
        // Clipping must not restart the line at the viewport's edge, since the slope from there
        // would round differently; the visible dots have to be those of the whole line.
        EXPECT_EQ(line(e[0], e[1], e[2], e[3]), inside) << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
        // The pen goes to the end that was asked for, even when that lies outside the viewport.
        EXPECT_EQ(getx(), e[2]);
        EXPECT_EQ(gety(), e[3]);
    }
    // Far outside the screen: only the visible stretch costs anything.
    setviewport(0, 0, 639, 479, 1);
    setcolor(7);
    // The distance between these ends does not fit an int, so the line's arithmetic needs a wider
    // type.
    Dots row = line(INT_MIN, 5, INT_MAX, 5);
    EXPECT_EQ(row.size(), 640u);
    EXPECT_EQ(m.vga.pixel(320, 5), 7);
}

TEST_F(Graphics, OuttextxyPutsTheFontDotsOverTheBackground) {
    open();
    // A painted background shows whether the unlit dots of a glyph leave what is beneath them
    // alone.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) putpixel(x, y, 3);
    setcolor(14);
    outtextxy(10, 20, "Hi");
    for (int i = 0; i < 2; ++i) {
        const uint8_t* glyph = &pc::fonts::Lat15_VGA8[uint8_t("Hi"[i]) * 8];
        for (int gy = 0; gy < 8; ++gy)
            for (int gx = 0; gx < 8; ++gx)
                ASSERT_EQ(m.vga.pixel(10 + 8 * i + gx, 20 + gy), (glyph[gy] & (0x80 >> gx)) ? 14 : 3)
                    << i << ":" << gx << "," << gy;
    }
    EXPECT_EQ(getx(), 0);  // the pen stays where it was

    cleardevice();
    setviewport(100, 100, 111, 103, 1);
    // The text starts at (98, 98) and is 16 by 8 dots, so the viewport cuts it on all four sides.
    outtextxy(-2, -2, "HH");
    for (auto [x, y] : painted()) EXPECT_TRUE(x >= 100 && x <= 111 && y >= 100 && y <= 103) << x << "," << y;
    EXPECT_FALSE(painted().empty());
}

TEST_F(Graphics, PaletteCallsSetPaletteRegistersOnly) {
    open();
    setpalette(3, 0x3F);
    EXPECT_EQ(m.vga.palette(3), 0x3F);
    EXPECT_EQ(m.vga.colour_of(3), (pc::Vga::Rgb6{63, 63, 63}));
    // The palette register now points elsewhere, but the colour register keeps its value.
    EXPECT_EQ(m.vga.dac(3), pc::Vga::ega_colour(3));

    palettetype scale{16, {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63}};
    // An entry of -1 leaves that register as it is, so the 0x2A set just below must survive
    // setallpalette.
    scale.colors[6] = -1;
    setpalette(6, 0x2A);
    setallpalette(&scale);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.vga.palette(i), i == 6 ? 0x2A : scale.colors[i]) << i;
    // Bits 0 to 2 of a palette value add 42 to blue, green and red, and bits 3 to 5 add 21 in the
    // same order. Colour 8 has 36 = 32 + 4, so red is 21 + 42 = 63; colour 11 has 26 = 16 + 8 + 2,
    // so green is 63 and blue 21.
    EXPECT_EQ(m.vga.colour_of(8), (pc::Vga::Rgb6{63, 0, 0}));
    EXPECT_EQ(m.vga.colour_of(11), (pc::Vga::Rgb6{0, 63, 21}));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m.vga.dac(i), pc::Vga::ega_colour(uint8_t(i)));

    // 16 is one past the last register; it must be refused, not wrapped round to register 0.
    setpalette(16, 1);
    EXPECT_EQ(graphresult(), grError);
    EXPECT_EQ(m.vga.palette(0), 0);
}

}  // namespace
