// Card discovery: the scan over the four bases, the reset handshake, the
// version and the set-up registers 0x80 and 0x81.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "platform/power.h"

namespace {

using sbtest::DriverTest;
using sbtest::exit_status;
using sbtest::screen_row;
using sbtest::ScriptedCard;

class Discovery : public DriverTest {};

TEST_F(Discovery, FindsCardAtLastBaseWithoutTouchingEmptyOnes) {
    ScriptedCard card(m, 0x280);
    m.bus.set_trace(true);
    detectdsp(false);
    EXPECT_EQ(iobase, 0x280);
    EXPECT_EQ(ra, 65000);
    for (uint16_t empty : {0x220, 0x240, 0x260}) EXPECT_TRUE(m.bus.writes_to(empty + 6).empty()) << empty;
    EXPECT_EQ(m.bus.writes_to(0x286), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(card.resets, 1);
}

TEST_F(Discovery, SilentBaseCountsAsEmpty) {
    // Something at 0x220 answers the presence read but never raises the
    // read bit after its reset.
    ScriptedCard silent(m, 0x220);
    silent.after_reset.clear();
    ScriptedCard card(m, 0x240);
    detectdsp(false);
    EXPECT_EQ(silent.resets, 1);
    EXPECT_EQ(iobase, 0x240);
}

TEST_F(Discovery, NoCardAtAnyBase) {
    ScriptedCard silent(m, 0x260);
    silent.after_reset.clear();
    EXPECT_EQ(exit_status([] { detectdsp(false); }), 1);
    EXPECT_EQ(screen_row(m, 1), "Sound Blaster not detected");
}

TEST_F(Discovery, ResetReplyMayFollowJunkWithinTheReadLimit) {
    struct Case {
        size_t junk;
        bool found;
    };
    for (Case c : {Case{3, true}, Case{64999, true}, Case{65000, false}}) {
        pc::Machine pc{sbtest::bare_pc()};
        dos::Boot boot;
        ScriptedCard card(pc, 0x220);
        card.after_reset.assign(c.junk, 0x55);
        card.after_reset.push_back(0xAA);
        int status = exit_status([] { detectdsp(false); });
        EXPECT_EQ(status, c.found ? -1 : 1) << c.junk;
        if (!c.found) {
            EXPECT_EQ(screen_row(pc, 1), "Sound Blaster not detected");
        }
    }
}

TEST_F(Discovery, AcceptsAnyMajorFourOnly) {
    struct Case {
        uint8_t major, minor;
        bool accepted;
    };
    for (Case c : {Case{4, 5, true}, Case{4, 13, true}, Case{3, 2, false}}) {
        pc::Machine pc{sbtest::bare_pc()};
        dos::Boot boot;
        ScriptedCard card(pc, 0x220);
        card.version_major = c.major;
        card.version_minor = c.minor;
        int status = exit_status([] { detectdsp(false); });
        if (c.accepted) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(rb, c.minor);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(screen_row(pc, 1), "Only Sound Blaster DSP Versions 4.xx (SB16) supported.");
        }
    }
}

TEST_F(Discovery, InterruptLineFromRegister80) {
    struct Case {
        uint8_t setup;
        int line;  // 0: "IRQ Line not set"
    };
    const Case cases[] = {
        {0x01, 2}, {0x02, 5}, {0x04, 7}, {0x08, 10},
        {0xF2, 5},  // the reserved high bits do not count
        {0x00, 0}, {0x03, 0}, {0x0A, 0}, {0x0F, 0},
    };
    for (Case c : cases) {
        pc::Machine pc{sbtest::bare_pc()};
        dos::Boot boot;
        ScriptedCard card(pc, 0x220);
        card.mixer[0x80] = c.setup;
        irq = 0;
        int status = exit_status([] { detectdsp(false); });
        if (c.line) {
            EXPECT_EQ(status, -1) << int(c.setup);
            EXPECT_EQ(irq, c.line) << int(c.setup);
        } else {
            EXPECT_EQ(status, 1) << int(c.setup);
            EXPECT_EQ(screen_row(pc, 1), "IRQ Line not set") << int(c.setup);
        }
    }
}

TEST_F(Discovery, ChannelsFromRegister81) {
    // -1: "DMA Channel not set"; -2: the program ends silently.
    struct Case {
        uint8_t setup;
        int capture, playback;
    };
    const Case cases[] = {
        {0x22, 5, 5}, {0x41, 6, 6}, {0x88, 7, 7},    // a 16-bit channel wins over the 8-bit one
        {0x01, 0, 0}, {0x02, 1, 1}, {0x08, 3, 3},    // only an 8-bit channel
        {0x20, 5, -2}, {0x40, 6, -2}, {0x80, 7, -2},  // playback wants an 8-bit channel named
        {0x00, -1, -2}, {0x14, -1, -2},               // nothing, or reserved bits only
        {0x03, -1, -1}, {0x0B, -1, -1},               // two 8-bit channels and no 16-bit one
        {0x62, -1, -1}, {0xE1, -1, -1},               // two 16-bit channels
        {0x23, 5, 5},                                 // the 8-bit bits are not used then
    };
    for (Case c : cases) {
        for (bool playback : {false, true}) {
            pc::Machine pc{sbtest::bare_pc()};
            dos::Boot boot;
            ScriptedCard card(pc, 0x220);
            card.mixer[0x81] = c.setup;
            dma = dma16 = 0xEE;
            int expected = playback ? c.playback : c.capture;
            int status = exit_status([playback] { detectdsp(playback); });
            std::string what = std::to_string(c.setup) + (playback ? " playback" : " capture");
            if (expected >= 0) {
                EXPECT_EQ(status, -1) << what;
                EXPECT_EQ(playback ? dma16 : dma, expected) << what;
                EXPECT_EQ(playback ? dma : dma16, 0xEE) << what;
            } else {
                EXPECT_EQ(status, 1) << what;
                EXPECT_EQ(screen_row(pc, 1), expected == -1 ? "DMA Channel not set" : "") << what;
            }
        }
    }
}

}  // namespace
