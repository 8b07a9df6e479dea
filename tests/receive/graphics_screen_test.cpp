// The graphics screen's two scales, the way back from grey, a screen that
// cannot be opened, and the beep.
#include <gtest/gtest.h>

#include "platform/graphics.h"
#include "receive/receive.h"
#include "shell/shell.h"
#include "support/program_machine.h"

namespace {

using testing_support::ProgramMachine;
using Rgb6 = pc::Vga::Rgb6;

struct GraphicsScreen : ::testing::Test {
    GraphicsScreen() {
        fill_newpalette();
        grey = 0;
    }
    ~GraphicsScreen() override {
        closegraph();
        grey = 0;
    }
    Rgb6 shown(int colour) const { return pc.machine.vga.colour_of(uint8_t(colour)); }
    ProgramMachine pc;
};

// Colours 0..15 of the colour scale, as red, green, blue on the 0..63 scale.
const Rgb6 kColourScale[16] = {
    {0, 0, 0},   {0, 0, 21},   {0, 0, 42},  {0, 0, 63},  {0, 21, 63},  {42, 0, 42},   {42, 0, 21},   {42, 0, 0},
    {63, 0, 0},  {63, 21, 0},  {63, 42, 0}, {0, 63, 21}, {42, 63, 0},  {63, 63, 21},  {63, 63, 42},  {63, 63, 63},
};

TEST_F(GraphicsScreen, ColourScale) {
    EXPECT_EQ(setupgraph(), -1);
    EXPECT_TRUE(graphics_open());
    for (int i = 0; i < 16; i++) EXPECT_EQ(shown(i), kColourScale[i]) << "colour " << i;
}

TEST_F(GraphicsScreen, GreyScaleThenBackToColourThroughAFreshOpening) {
    grey = -1;
    EXPECT_EQ(setupgraph(), -1);
    for (int i = 0; i < 16; i++) {
        uint8_t level = uint8_t(4 * i + 3);
        EXPECT_EQ(shown(i), (Rgb6{level, level, level})) << "colour " << i;
    }
    // greypal overwrote colour registers 0..15; only a new mode set brings
    // back the defaults that the colour scale points into.
    grey = 0;
    closegraph();
    EXPECT_EQ(setupgraph(), -1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(shown(i), kColourScale[i]) << "colour " << i;
}

TEST_F(GraphicsScreen, RefusedScreenReportsFailureAndSetsNoPalette) {
    pc.machine.faults().no_graphics_mode = true;
    grey = -1;
    EXPECT_EQ(setupgraph(), 0);
    EXPECT_FALSE(graphics_open());
    for (int i = 0; i < 16; i++) EXPECT_EQ(pc.machine.vga.palette(i), pc::Vga::kDefaultPalette[i]) << i;
    EXPECT_EQ(pc.machine.vga.dac(0), (Rgb6{0, 0, 0}));
}

TEST_F(GraphicsScreen, BeepIs200msAt500Hz) {
    pc::Nanos start = pc.machine.now();
    beep();
    EXPECT_EQ(pc.machine.now() - start, pc::ms(200));
    const auto& events = pc.machine.speaker.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    EXPECT_NEAR(events[0].frequency_hz, 500, 0.5);
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[1].time - events[0].time, pc::ms(200));
}

}  // namespace
