/*
 * Drives the emulated VGA through BIOS interrupt 10h and checks how a colour number becomes light:
 * a palette register picks a colour register, and that one holds red, green and blue of 6 bits.
 */
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/pc/machine.h"

TEST(Vga, DefaultPaletteAndColourTableAfterAModeSet) {
    pc::Machine m;
    REGS r{};
    r.x.ax = 0x0012;
    int86(0x10, &r, &r);
    ASSERT_EQ(m.vga.mode(), pc::Vga::Mode::graphics640x480);
    struct {
        // Colours 8 and up add 21 to each part, so 1 is (0, 0, 42) and 9 is (21, 21, 63). Colour 6
        // has its green halved, which makes it brown.
        int colour;
        pc::Vga::Rgb6 rgb;
    } const cases[] = {{0, {0, 0, 0}},     {1, {0, 0, 42}},   {6, {42, 21, 0}},  {7, {42, 42, 42}},
                       {8, {21, 21, 21}},  {9, {21, 21, 63}}, {14, {63, 63, 21}}, {15, {63, 63, 63}}};
    for (auto c : cases) EXPECT_EQ(m.vga.colour_of(uint8_t(c.colour)), c.rgb) << "colour " << c.colour;
    EXPECT_EQ(m.vga.dac(100), (pc::Vga::Rgb6{0, 0, 0}));
}

TEST(Vga, PaletteRegistersAndColourRegistersThroughTheBios) {
    pc::Machine m;
    REGS r{};
    r.x.ax = 0x0012;
    int86(0x10, &r, &r);
    r.x.ax = 0x1000;  // palette register 3 := 0x24 (EGA 63,0,0)
    r.h.bl = 3;
    r.h.bh = 0x24;
    int86(0x10, &r, &r);
    EXPECT_EQ(m.vga.colour_of(3), (pc::Vga::Rgb6{63, 0, 0}));
    // Palette register 3 still selects 0x24, so this changes colour 3 without touching the
    // palette.
    r.x.ax = 0x1010;  // colour register 0x24 := 10, 20, 30
    r.x.bx = 0x24;
    r.h.dh = 10;
    r.h.ch = 20;
    r.h.cl = 30;
    int86(0x10, &r, &r);
    EXPECT_EQ(m.vga.colour_of(3), (pc::Vga::Rgb6{10, 20, 30}));

    m.vga.fill(3);
    std::vector<uint32_t> picture;
    m.vga.render(picture);
    EXPECT_EQ(picture[12345], (uint32_t(pc::Vga::to_8bit(10)) << 16) | (pc::Vga::to_8bit(20) << 8) |
                                  pc::Vga::to_8bit(30));
    // 6-bit levels are stretched to the full byte: 42 * 255 / 63 = 170.
    EXPECT_EQ(pc::Vga::to_8bit(63), 255);
    EXPECT_EQ(pc::Vga::to_8bit(42), 170);

    // A fresh mode set brings back the defaults.
    r.x.ax = 0x0012;
    int86(0x10, &r, &r);
    EXPECT_EQ(m.vga.colour_of(3), (pc::Vga::Rgb6{0, 42, 42}));
}
