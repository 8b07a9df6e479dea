// The DSP by its ports: reset handshake, busy bit, replies, commands.
#include <gtest/gtest.h>

#include "card_fixture.h"

namespace pc {
// For failure messages.
std::ostream& operator<<(std::ostream& os, const DspReset& s) {
    // Indexed by the value of the phase, so the order here must follow the enumerators of
    // DspResetPhase.
    static const char* names[] = {"running", "held", "starting"};
    return os << "{" << names[int(s.phase)] << ", ready_at " << s.ready_at << "}";
}
}  // namespace pc

namespace {

using cardtest::Card;
using pc::DspReset;
using pc::DspResetPhase;

TEST(DspReset, HandshakeTransitions) {
    constexpr pc::Nanos t = 5000;
    // The three states the rows move between. Only a starting DSP carries a reply time, counted
    // from the write of 0 at t.
    const DspReset running{}, held{DspResetPhase::held, 0}, starting{DspResetPhase::starting, t + pc::kResetReplyDelay};
    struct Row {
        const char* input;
        DspReset from;
        int write;  // -1: time passes to `at`
        pc::Nanos at;
        DspReset to;
    };
    // Two rows turn on the reply time. A second 0 at t + 10 must leave it where it was, not push
    // it back by 10. A 1 while starting must drop it, since the expected held state has ready_at
    // 0.
    const Row rows[] = {
        {"write 1 holds a running DSP", running, 1, t, held},
        {"write 1 again stays held", held, 1, t, held},
        {"write 0 after 1 starts it up", held, 0, t, starting},
        {"write 0 without a 1 does nothing", running, 0, t, running},
        {"write 0 while starting changes nothing", starting, 0, t + 10, starting},
        {"write 1 while starting holds it again", starting, 1, t + 10, held},
        {"just before the reply time", starting, -1, t + pc::kResetReplyDelay - 1, starting},
        {"at the reply time it runs", starting, -1, t + pc::kResetReplyDelay, running},
        {"time alone does not end a held reset", held, -1, t + pc::ms(10), held},
    };
    for (const Row& r : rows) {
        // The handshake is tested here as plain functions from state to state, without a card or a
        // clock; a negative write picks the one for passing time.
        DspReset to = r.write < 0 ? pc::dsp_reset_after_time(r.from, r.at) : pc::dsp_reset_after_write(r.from, r.write, r.at);
        EXPECT_EQ(to, r.to) << r.input << ": from " << r.from;
    }
}

TEST(DspReset, PortsDuringTheHandshake) {
    Card c;
    // Offsets from the base: 6 is the reset port, 0xC gives the busy bit, 0xE says in bit 7
    // whether a byte waits, and 0xA reads that byte.
    c.m.out(c.base + 6, 1);
    EXPECT_EQ(c.m.in(c.base + 0xC), 0xFF) << "busy while held";
    EXPECT_EQ(c.m.in(c.base + 0xE) & 0x80, 0) << "nothing to read while held";
    c.step_us(50);
    EXPECT_EQ(c.m.in(c.base + 0xE) & 0x80, 0) << "no reply while held, however long";
    c.m.out(c.base + 6, 0);
    // The delay runs from the write of 0, not from the 1 or the 50 microseconds held, so the time
    // is noted after that write.
    const pc::Nanos released = c.m.now();
    // One nanosecond before the reply is due there is still no byte and the DSP is still busy; the
    // next step lands exactly on the time.
    c.step_to(released + pc::kResetReplyDelay - 1);
    EXPECT_EQ(c.m.in(c.base + 0xE) & 0x80, 0);
    EXPECT_EQ(c.m.in(c.base + 0xC) & 0x80, 0x80);
    c.step_to(released + pc::kResetReplyDelay);
    EXPECT_EQ(c.m.in(c.base + 0xE), 0xFF);
    EXPECT_EQ(c.m.in(c.base + 0xA), 0xAA);
    EXPECT_EQ(c.m.in(c.base + 0xE), 0x7F) << "one byte only";
    EXPECT_EQ(c.m.in(c.base + 0xC), 0x7F) << "ready";
    EXPECT_EQ(c.m.in(c.base + 0xA), 0xAA) << "an empty buffer repeats the last byte";
}

TEST(DspReset, SimulatedClockJumpsToTheReply) {
    Card c;
    c.m.out(c.base + 6, 1);
    c.m.out(c.base + 6, 0);
    const pc::Nanos released = c.m.now();
    // No step is made here: the read itself has to wait, and the clock must stop exactly at the
    // reply time, not somewhere past it.
    EXPECT_EQ(c.dsp_read(), 0xAA);
    EXPECT_EQ(c.m.now(), released + pc::kResetReplyDelay);
}

TEST(DspReset, LeftoverBytesComeBeforeTheReply) {
    pc::MachineConfig machine;
    // These faults are in place before the machine is built; further down they are replaced on the
    // running machine, and the next reset must use the new list.
    machine.faults.dsp_leftover_bytes = {0x12, 0x34};
    Card c({}, std::move(machine));
    ASSERT_TRUE(c.reset_dsp()) << "0xAA after the leftovers";
    c.m.faults().dsp_leftover_bytes = {0x55};
    c.m.out(c.base + 6, 1);
    c.m.out(c.base + 6, 0);
    // The leftover is read first, so a driver that takes the first byte as its answer would miss
    // the 0xAA behind it.
    EXPECT_EQ(c.dsp_read(), 0x55);
    EXPECT_EQ(c.dsp_read(), 0xAA);
}

TEST(DspReset, ADspThatNeverAnswers) {
    Card c;
    c.m.faults().dsp_never_starts = true;
    EXPECT_FALSE(c.reset_dsp());
    // A start that will never finish must not leave an event pending.
    EXPECT_EQ(c.card().next_event(), pc::kNever) << "nothing to wait for";
}

TEST(Dsp, VersionReply) {
    struct Case {
        uint8_t major, minor;
    };
    // The minor version comes back as a plain binary number: 4.13 replies 13, which is 0x0D and
    // not 0x13.
    for (Case v : {Case{3, 2}, Case{4, 5}, Case{4, 13}}) {
        pc::SoundCardConfig config;
        config.version_major = v.major;
        config.version_minor = v.minor;
        Card c(config);
        ASSERT_TRUE(c.reset_dsp());
        c.dsp_write(0xE1);
        EXPECT_EQ(c.dsp_read(), v.major);
        EXPECT_EQ(c.dsp_read(), v.minor);
    }
}

TEST(Dsp, BusyAfterEachByte) {
    Card c;
    ASSERT_TRUE(c.reset_dsp());
    c.m.out(c.base + 0xC, 0xD3);
    // The busy time counts from the command byte. The status stays 0xFF until the last nanosecond
    // and turns to 0x7F exactly at the end.
    const pc::Nanos t = c.m.now();
    EXPECT_EQ(c.m.in(c.base + 0xC), 0xFF);
    c.step_to(t + pc::SoundCard::kBusyAfterByte - 1);
    EXPECT_EQ(c.m.in(c.base + 0xC), 0xFF);
    c.step_to(t + pc::SoundCard::kBusyAfterByte);
    EXPECT_EQ(c.m.in(c.base + 0xC), 0x7F);
    EXPECT_EQ(c.card().next_event(), pc::kNever) << "an idle DSP has no event";
}

TEST(Dsp, UnknownCommandsAreIgnoredWithTheirParameters) {
    Card c;
    ASSERT_TRUE(c.reset_dsp());
    c.dsp_write(0x99);        // not a command
    c.dsp_write(0x40);        // time constant of the older DSPs, one parameter
    c.dsp_write(0xE1);        // ... taken as that parameter
    c.dsp_write(0xB7);        // odd transfer command: no parameters
    // Exactly one version reply must follow. Had 0x40 not taken the first 0xE1, a second pair of
    // bytes would be left for the last check; had 0xB7 taken a parameter, this 0xE1 would be lost
    // and no reply would come.
    c.dsp_write(0xE1);
    EXPECT_EQ(c.dsp_read(), 4);
    EXPECT_EQ(c.dsp_read(), 5);
    EXPECT_EQ(c.m.in(c.base + 0xE) & 0x80, 0);
}

TEST(Dsp, SpeakerFlag) {
    Card c;
    ASSERT_TRUE(c.reset_dsp());
    // 0xD8 asks for the flag, 0xD1 sets it and 0xD3 clears it. The first query shows that it is
    // off after a reset.
    c.dsp_write(0xD8);
    EXPECT_EQ(c.dsp_read(), 0x00);
    c.dsp_write(0xD1);
    c.dsp_write(0xD8);
    EXPECT_EQ(c.dsp_read(), 0xFF);
    c.dsp_write(0xD3);
    c.dsp_write(0xD8);
    EXPECT_EQ(c.dsp_read(), 0x00);
}

TEST(Dsp, RateIsOneSharedRegisterClamped) {
    Card c;
    ASSERT_TRUE(c.reset_dsp());
    struct Case {
        uint8_t command;
        int written, kept;
    };
    // Both commands set the one rate, so each case must replace what the case before it left.
    // Values outside 5000 to 45000 are moved to the nearer limit, not refused.
    for (Case k : {Case{0x41, 7844, 7844}, Case{0x42, 21446, 21446}, Case{0x41, 1000, 5000}, Case{0x42, 60000, 45000}}) {
        c.dsp_write(k.command);
        // The high byte goes first: 7844 is 0x1EA4, sent as 0x1E and then 0xA4.
        c.dsp_write(uint8_t(k.written >> 8));
        c.dsp_write(uint8_t(k.written));
        EXPECT_EQ(c.card().rate_hz(), k.kept) << int(k.command) << " " << k.written;
    }
    // The last case left 45000, so this shows that a reset really puts the rate back.
    ASSERT_TRUE(c.reset_dsp());
    EXPECT_EQ(c.card().rate_hz(), pc::SoundCard::kRateAfterResetHz);
}

TEST(SoundCard, AnswersOnlyAtItsBase) {
    pc::SoundCardConfig config;
    config.base = 0x280;
    Card c(config);
    // Ports with nothing behind them read 0xFF, so these other bases must all give that.
    for (uint16_t base : {0x220, 0x240, 0x260}) {
        EXPECT_EQ(c.m.in(base), 0xFF) << std::hex << base;
        EXPECT_EQ(c.m.in(base + 0xE), 0xFF) << std::hex << base;
    }
    EXPECT_EQ(c.m.in(0x280), 0x00) << "FM status: timers idle";
    EXPECT_EQ(c.m.in(0x290), 0xFF) << "nothing above base + 0xF";
    // The reset at 0x280 shows that the card works at its own base, and that the 0xFF elsewhere
    // does not come from a dead card.
    ASSERT_TRUE(c.reset_dsp());
}

TEST(SoundCard, NoCardAnswersNowhere) {
    pc::MachineConfig config;
    config.sound_card = false;
    pc::Machine m(std::move(config));
    // With no card the pointer is null, so code that asks the machine for its card has to check it
    // first.
    EXPECT_EQ(m.card(), nullptr);
    EXPECT_EQ(m.in(0x220), 0xFF);
}

}  // namespace
