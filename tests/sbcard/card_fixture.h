#pragma once
// The driver on the stand-in PC's own sound card, with a ramp at the input
// jack (jack sample k reads k + 1, so that no sample of it is 0 and each one
// tells where it came from) and a tap on the converter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"

namespace sbtest {

struct RampJack : pc::InputJack {
    int64_t next = 0;
    void read(int, float* out, size_t count) override {
        for (size_t i = 0; i < count; ++i) out[i] = float((next++ & 0x3FFF) + 1);
    }
};

struct Tap : pc::ConverterTap {
    std::vector<int16_t> samples;
    void converted(int, const int16_t* s, size_t count) override { samples.insert(samples.end(), s, s + count); }
};

// A PC with the card as its jumpers say, DOS booted on it, the card found
// and its microphone path at unity gain (AGC off), so that the converter
// sees the ramp.
struct CardPc {
    explicit CardPc(pc::SoundCardConfig card = {}) : m(config(card, jack, tap)) {
        detectdsp(false);
        mixerwrite(0x43, 0x01);
    }

    // Lets the PC's time pass, interrupts enabled, until the handler has
    // counted up to `n`.
    void run_until_swapcount(uint16_t n) {
        while (swapcount != n) idle();
    }

    static pc::MachineConfig config(pc::SoundCardConfig card, std::shared_ptr<RampJack> jack,
                                    std::shared_ptr<Tap> tap) {
        pc::MachineConfig c;
        c.card = card;
        c.input = std::move(jack);
        c.tap = std::move(tap);
        return c;
    }

    std::shared_ptr<RampJack> jack = std::make_shared<RampJack>();
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    // Each PC is a run of the program of its own.
    pc::Machine m;
    dos::Boot boot;
};

}  // namespace sbtest
