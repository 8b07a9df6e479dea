// The capture engine on the card: which half getdat reads, and when it
// waits.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "scripted_card.h"
#include "sbcard/sbcard.h"

namespace {

using sbtest::CardPc;

// Reads `n` samples and checks that they continue the ramp from `first`
// in steps of `decim`.
void expect_ramp(int n, int first, int step, const char* what) {
    for (int k = 0; k < n; ++k) {
        int v = getdat();
        if (v != first + k * step) {
            ADD_FAILURE() << what << ": sample " << k << " is " << v << ", not " << first + k * step;
            return;
        }
    }
}

TEST(Capture, FirstHalfAtOnceThenEveryHalfOnceInOrder) {
    for (int16_t d : {int16_t(1), int16_t(2)}) {
        CardPc pc;
        basesamplerate = 5000;
        decim = d;
        initdsp_rx();
        pc::Nanos started = pc.m.now();
        // The card has written nothing yet: the zero fill, without a wait.
        for (int k = 0; k < 256 / d; ++k) ASSERT_EQ(getdat(), 0) << "decim " << d;
        EXPECT_EQ(pc.m.now(), started);
        EXPECT_EQ(swapcount, 0);
        // Then the first completed half, and each later one once.
        expect_ramp(3 * 256 / d, 1, d, d == 1 ? "decim 1" : "decim 2");
        EXPECT_EQ(swapcount, 3);
        EXPECT_GE(pc.m.now() - started, pc::seconds(3 * 256 / 5000.0));
        setrxdn();
    }
}

TEST(Capture, ReaderBehindContinuesAtItsIndexInTheLatestHalf) {
    CardPc pc;
    basesamplerate = 7844;
    decim = 1;
    initdsp_rx();
    for (int k = 0; k < 256; ++k) getdat();
    expect_ramp(100, 1, 1, "block 1");
    // Jack sample of block b (from 1), index i: 256 (b - 1) + i + 1.
    struct Step {
        uint16_t swapcount;
        int block;
    };
    int index = 100;
    for (Step s : {Step{2, 2}, Step{5, 5}, Step{7, 7}, Step{10, 10}}) {
        pc.run_until_swapcount(s.swapcount);
        EXPECT_EQ(getdat(), 256 * (s.block - 1) + index + 1) << "after block " << s.block;
        ++index;
    }
    setrxdn();
}

TEST(Capture, SwapcountWrapChangesNothing) {
    CardPc pc;
    basesamplerate = 5000;
    decim = 1;
    initdsp_rx();
    swapcount = 65534;  // as after 65534 blocks: the same parity as 0
    swapmon = 65534;
    for (int k = 0; k < 256; ++k) getdat();
    expect_ramp(4 * 256, 1, 1, "across the wrap");
    EXPECT_EQ(swapcount, 2);
    setrxdn();
}

TEST(Capture, EveryLineAndChannel) {
    struct Case {
        uint16_t base;
        uint8_t interrupt_setup, dma_setup;
    };
    const Case cases[] = {
        {0x220, 0x01, 0x22}, {0x240, 0x02, 0x02}, {0x260, 0x04, 0x01}, {0x280, 0x08, 0x28},
        {0x220, 0x08, 0x08}, {0x220, 0x02, 0x42}, {0x220, 0x01, 0x82},
    };
    for (const Case& c : cases) {
        pc::SoundCardConfig card;
        card.base = c.base;
        card.interrupt_setup = c.interrupt_setup;
        card.dma_setup = c.dma_setup;
        CardPc pc(card);
        basesamplerate = 5000;
        decim = 1;
        initdsp_rx();
        EXPECT_EQ(iobase, c.base);
        for (int k = 0; k < 256; ++k) getdat();
        expect_ramp(4 * 256, 1, 1, "line and channel");
        setrxdn();
    }
}

TEST(Capture, SplitMixerAccessReadsTheInterruptStatus) {
    // An interrupt between the index write and the data read leaves the
    // access on register 0x82, which the handler selected.
    CardPc pc;
    basesamplerate = 5000;
    initdsp_rx();
    mixerwrite(0x3A, 0xF8);
    uint8_t status = mixerread(0x82);
    ASSERT_NE(status, 0xF8);
    outportb(iobase + 4, 0x3A);
    pc.run_until_swapcount(1);
    EXPECT_EQ(inportb(iobase + 5), status);
    EXPECT_EQ(mixerread(0x3A), 0xF8);
    setrxdn();
}

TEST(Capture, MaskedLineEndsTheProgramAfterTwoSeconds) {
    CardPc pc;
    save_sb16_paras(sb16paras);
    uint8_t level = mixerread(0x3A);
    basesamplerate = 5000;
    initdsp_rx();
    mixerwrite(0x3A, uint8_t(level ^ 0x80));
    outportb(0x21, inportb(0x21) | 0x20);  // the card's interrupts never reach the CPU
    for (int k = 0; k < 256; ++k) getdat();
    int status = sbtest::exit_status([] { getdat(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(pc.m.vga.row_text(0).substr(0, 32), "Sound Blaster stopped responding");
    EXPECT_EQ(mixerread(0x3A), level);
    EXPECT_EQ(pc.m.memory.blocks_held(), 0);
}

}  // namespace
