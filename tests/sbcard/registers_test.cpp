// DSP byte access with its status bits, mixer access against the interrupt
// handler, and the mixer snapshot.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "platform/dos.h"

namespace {

using sbtest::DriverTest;
using sbtest::exit_status;
using sbtest::screen_row;
using sbtest::ScriptedCard;

class Registers : public DriverTest {
protected:
    Registers() { detectdsp(false); }
    ScriptedCard card{m, 0x220};
};

TEST_F(Registers, DspWriteWaitsForTheBusyBit) {
    card.write_busy_until = m.now() + pc::kNanosPerUs * 30;
    m.bus.set_trace(true);
    dspwrite(0x41);
    const auto& t = m.bus.trace();
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(t.back().write);
    EXPECT_EQ(t.back().port, 0x22C);
    EXPECT_EQ(t.back().value, 0x41);
    EXPECT_GE(t.back().time, card.write_busy_until);
    EXPECT_GE(card.write_status_reads, 2);
}

TEST_F(Registers, DspReadWaitsForTheReadBit) {
    card.reply_at = m.now() + pc::kNanosPerUs * 80;
    dspwrite(0xE1);
    EXPECT_EQ(dspread(), 4);
    EXPECT_GE(m.now(), card.reply_at);
    EXPECT_GE(card.read_status_reads, 2);
    EXPECT_EQ(dspread(), 5);
}

TEST_F(Registers, SilentDspEndsTheProgram) {
    // Nothing to read: a working DSP never keeps the program waiting this long.
    EXPECT_EQ(exit_status([] { dspread(); }), 1);
    EXPECT_EQ(screen_row(m, 1), "Sound Blaster stopped responding");
    card.write_busy_until = pc::kNever - 1;
    EXPECT_EQ(exit_status([] { dspwrite(0xD9); }), 1);
}

TEST_F(Registers, MixerAccessHoldsOffTheHandler) {
    // The card interrupts right after every index write; sbisr then selects
    // register 0x82. Split by hand, the access reads the interrupt status.
    card.mixer[0x3A] = 0xF8;
    card.mixer[0x82] = 0x22;
    card.interrupt_on_address_write = true;
    setvect(0x0D, sbisr);
    outportb(0x21, inportb(0x21) & ~0x20);
    irq = 5;

    uint16_t before = swapcount;
    outportb(0x224, 0x3A);
    EXPECT_EQ(inportb(0x225), 0x22);
    EXPECT_EQ(uint16_t(swapcount - before), 1);

    EXPECT_EQ(mixerread(0x3A), 0xF8);
    EXPECT_EQ(uint16_t(swapcount - before), 2);  // the handler ran after the access
    EXPECT_TRUE(m.cpu.interrupt_flag);
    mixerwrite(0x3A, 0x50);
    EXPECT_EQ(card.mixer[0x3A], 0x50);

    // With interrupts already off the flag stays off.
    disable();
    EXPECT_EQ(mixerread(0x3A), 0x50);
    EXPECT_FALSE(m.cpu.interrupt_flag);
    enable();
}

TEST_F(Registers, RestoreWritesAllTwentyFourAscending) {
    for (int r = 0x30; r <= 0x47; ++r) card.mixer[r] = uint8_t(r * 3);
    uint8_t saved[24];
    save_sb16_paras(saved);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(saved[k], uint8_t((0x30 + k) * 3));
    mixerwrite(0x3A, 0x00);

    m.bus.set_trace(true);
    restore_sb16_paras(saved);
    std::vector<uint8_t> index, values;
    for (int k = 0; k < 24; ++k) index.push_back(uint8_t(0x30 + k));
    EXPECT_EQ(m.bus.writes_to(0x224), index);
    EXPECT_EQ(m.bus.writes_to(0x225), std::vector<uint8_t>(saved, saved + 24));
    EXPECT_EQ(card.mixer[0x3A], uint8_t(0x3A * 3));
}

}  // namespace
