// The playback engine on the card: where putdat writes, when it waits, and
// what the card plays up to the stop.
#include <gtest/gtest.h>

#include <algorithm>

#include "card_fixture.h"

namespace {

using sbtest::CardPc;

constexpr int kHalf = 4096;

// Sample n of what the tests put: never 0, so that it shows apart from the
// silence the card starts with.
int16_t put_value(int n) { return int16_t(1000 + n % 20000); }

void start_playback() {
    basesamplerate = 21446;
    initdsp_tx();
}

TEST(Playback, FirstHalfGoesInAtOnceTheNextWaitsForTheFirstInterrupt) {
    CardPc pc;
    start_playback();
    pc::Nanos started = pc.m.now();
    for (int n = 0; n < kHalf; ++n) putdat(put_value(n));
    EXPECT_EQ(pc.m.now(), started);
    EXPECT_EQ(swapcount, 1);
    // All of half 1, none of the silent half 0 the card plays first.
    for (int k = 0; k < kHalf; ++k) ASSERT_EQ(ip[kHalf + k], put_value(k)) << k;
    EXPECT_TRUE(std::all_of(ip, ip + kHalf, [](int16_t s) { return s == 0; }));

    putdat(put_value(kHalf));
    EXPECT_EQ(swapcount, 2);
    EXPECT_GE(pc.m.now() - started, pc::seconds(kHalf / 21446.0));
    EXPECT_EQ(ip[0], put_value(kHalf));
    EXPECT_EQ(bcount, 1);
    EXPECT_EQ(boff, 0);
    settxdn();
}

TEST(Playback, WriterBehindContinuesAtItsIndexInTheHalfJustPlayed) {
    CardPc pc;
    start_playback();
    for (int n = 0; n < kHalf + 1000; ++n) putdat(put_value(n));  // half 1 full, 1000 into half 0
    ASSERT_EQ(swapcount, 2);
    pc.run_until_swapcount(3);  // the card finished half 1 meanwhile
    putdat(-5);
    EXPECT_EQ(ip[kHalf + 1000], -5);
    pc.run_until_swapcount(6);  // three more halves: even, half 0 was played last
    putdat(-6);
    EXPECT_EQ(ip[1001], -6);
    settxdn();
}

TEST(Playback, StopFinishesTheHalfInPlay) {
    struct Case {
        int zeros_after;  // silence put after the 4096 samples
        bool heard;
    };
    for (Case c : {Case{0, false}, Case{kHalf, true}}) {
        CardPc pc;
        start_playback();
        for (int n = 0; n < kHalf; ++n) putdat(put_value(n));
        for (int n = 0; n < c.zeros_after; ++n) putdat(0);
        settxdn();
        EXPECT_EQ(pc.m.memory.blocks_held(), 0);
        const std::vector<int16_t>& played = pc.tap->samples;
        ASSERT_GE(played.size(), size_t(kHalf));
        EXPECT_TRUE(std::all_of(played.begin(), played.begin() + kHalf, [](int16_t s) { return s == 0; }));
        if (c.heard) {
            ASSERT_GE(played.size(), size_t(2 * kHalf));
            for (int k = 0; k < kHalf; ++k) ASSERT_EQ(played[kHalf + k], put_value(k)) << k;
        } else {
            EXPECT_TRUE(std::none_of(played.begin(), played.end(), [](int16_t s) { return s != 0; }));
        }
        // Nothing more is played once the stop has returned.
        size_t at_stop = played.size();
        pc.m.wait_until(pc.m.now() + pc::seconds(1));
        EXPECT_EQ(pc.tap->samples.size(), at_stop);
    }
}

TEST(Playback, StopMasksItsChannel) {
    struct Case {
        uint8_t dma_setup;
        uint16_t port;
        uint8_t value;
    };
    for (Case c : {Case{0x02, 0x0A, 0x05}, Case{0x22, 0xD4, 0x05}, Case{0x48, 0xD4, 0x06}, Case{0x08, 0x0A, 0x07}}) {
        pc::SoundCardConfig card;
        card.dma_setup = c.dma_setup;
        CardPc pc(card);
        start_playback();
        for (int n = 0; n < kHalf; ++n) putdat(0);
        pc.m.bus.set_trace(true);
        settxdn();
        EXPECT_EQ(pc.m.bus.writes_to(c.port), std::vector<uint8_t>{c.value}) << int(c.dma_setup);
    }
}

}  // namespace
