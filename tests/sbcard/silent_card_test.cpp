// A card that stops interrupting: the engines' waits give up, stop the
// engine, give the mixer back and end the program.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "platform/dos.h"
#include "sbcard/sbcard.h"

namespace {

using sbtest::DriverTest;
using sbtest::exit_status;
using sbtest::screen_row;
using sbtest::ScriptedCard;

void bios_like_handler() {}

class SilentCard : public DriverTest {
protected:
    SilentCard() {
        // As at start-up: one start and stop, then the mixer is saved and
        // the program's own setting written.
        for (int r = 0x30; r <= 0x47; ++r) card.mixer[r] = uint8_t(0x80 + r);
        m.cpu.vectors[0x0D] = bios_like_handler;
        outportb(0x21, inportb(0x21) | 0x20);
        initdsp_rx();
        setrxdn();
        save_sb16_paras(sb16paras);
        mixerwrite(0x3A, 0x10);
        mixerwrite(0x30, 0xD0);
    }

    // What every wait that gives up must leave behind.
    void expect_stopped_and_restored(pc::Nanos wait_began) {
        EXPECT_GE(m.now() - wait_began, pc::ms(2000));
        EXPECT_EQ(screen_row(m, 1), "Sound Blaster stopped responding");
        EXPECT_EQ(m.memory.blocks_held(), 0);
        for (int r = 0x30; r <= 0x47; ++r) EXPECT_EQ(card.mixer[r], uint8_t(0x80 + r)) << r;
        EXPECT_EQ(card.resets, 3);  // two discoveries, then the stop
        EXPECT_EQ(m.bus.writes_to(0xD4).back(), 0x05);
        EXPECT_EQ(inportb(0x21) & 0x20, 0x20);
        EXPECT_EQ(m.cpu.vectors[0x0D], &bios_like_handler);
    }

    ScriptedCard card{m, 0x220};
};

TEST_F(SilentCard, CaptureWaitGivesUp) {
    decim = 1;
    m.vga.set_mode(pc::Vga::Mode::graphics640x480);  // as under the scope
    initdsp_rx();
    m.bus.set_trace(true);
    for (int n = 0; n < 256; ++n) getdat();  // the first half reads without waiting
    pc::Nanos began = m.now();
    EXPECT_EQ(exit_status([] { getdat(); }), 1);
    EXPECT_EQ(m.vga.mode(), pc::Vga::Mode::text80x25);
    expect_stopped_and_restored(began);
}

TEST_F(SilentCard, PlaybackWaitGivesUp) {
    initdsp_tx();
    m.bus.set_trace(true);
    for (int n = 0; n < 4096; ++n) putdat(n);
    pc::Nanos began = m.now();
    EXPECT_EQ(exit_status([] { putdat(0); }), 1);
    expect_stopped_and_restored(began);
}

TEST_F(SilentCard, PlaybackStopGivesUp) {
    initdsp_tx();
    putdat(0);  // takes the start's hand-over, so the stop has an interrupt to wait for
    m.bus.set_trace(true);
    pc::Nanos began = m.now();
    EXPECT_EQ(exit_status([] { settxdn(); }), 1);
    expect_stopped_and_restored(began);
}

}  // namespace
