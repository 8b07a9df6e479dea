// Transfers: the converters, the DMA controllers and the block interrupts
// working together, driven by ports on the simulated clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "card_fixture.h"

namespace {

using cardtest::Card;
using cardtest::isr_log;
using cardtest::kBuffer;
using cardtest::program_dma;
using cardtest::RampJack;

// When frame k of a transfer is converted: k / rate after its start, rounded
// up to the nanosecond.
pc::Nanos frames_ns(int64_t frames, int rate_hz) { return (frames * pc::kNanosPerSecond + rate_hz - 1) / rate_hz; }

// A card with a ramp on its input, reset and ready to record. The jack is declared before the card
// because the card's constructor takes it. With `acknowledge` false the interrupts go
// unacknowledged, which the halt and reset tests rely on.
struct Capture {
    std::shared_ptr<RampJack> jack = std::make_shared<RampJack>();
    Card c;
    pc::Nanos t0 = 0;
    explicit Capture(pc::SoundCardConfig config = {}, bool acknowledge = true)
        : c(config, Card::with_jacks(jack)) {
        // The log is shared by all tests and keeps a plain pointer, so that each interrupt can
        // note how far the jack had been read. This object keeps the jack alive.
        isr_log().jack = jack.get();
        EXPECT_TRUE(c.reset_dsp());
        c.install_isr(acknowledge);
        c.mixer_write(0x43, 0x01);  // AGC off: the ramp reaches memory unchanged
    }
    // The program's capture start: ring of two 256-sample halves.
    void start(int rate_hz, int channel = 5, uint8_t command = 0xBE, uint16_t block = 256) {
        c.set_rate(rate_hz);
        // Channels from 4 up count words and the lower ones bytes, whatever the sample width.
        const bool words = channel >= 4;
        const bool sixteen = (command & 0xF0) == 0xB0;
        const uint32_t ring_bytes = 2u * block * (sixteen ? 2 : 1);
        // The count is one less than the number of units. A 16-bit ring of 2 x 256 samples is 1024
        // bytes: 511 on channel 5, but 1023 when it goes over channel 1.
        program_dma(c.m, channel, kBuffer, uint16_t((words ? ring_bytes / 2 : ring_bytes) - 1), cardtest::kCaptureMode);
        t0 = c.start(command, 0x10, block);
    }
    int16_t word(uint32_t i) const { return int16_t(c.m.memory.read16(kBuffer + 2 * i)); }
};

// Frame n is due at n x 1e9 / rate ns rounded up, exactly, however far from
// the origin: checked against 128-bit arithmetic up to the clock's end.
TEST(Timeline, FrameTimesAreExactAtAnyDistanceFromTheOrigin) {
    for (uint32_t rate : {5000u, 7844u, 11025u, 21446u, 44100u, 45000u}) {
        // The last frame that is due before the clock's end. The product needs 128 bits, since the
        // clock's end times the rate does not fit in 64.
        const uint64_t last = uint64_t((unsigned __int128)(pc::kNever - 1) * rate / pc::kNanosPerSecond);
        for (uint64_t n : {uint64_t(1), uint64_t(rate - 1), uint64_t(rate), uint64_t(rate + 1),
                           uint64_t(600) * rate + 7, uint64_t(1) << 40, last / 3 + 12345, last}) {
            const auto exact = (unsigned __int128)n * pc::kNanosPerSecond;
            // Adding rate - 1 before dividing rounds up: at 7844 Hz frame 1 falls at 127,485.98 ns
            // and is due at 127,486.
            const pc::Nanos due = pc::Nanos((exact + rate - 1) / rate);
            ASSERT_EQ(pc::frame_due_ns(n, rate), due) << rate << " Hz, frame " << n;
            EXPECT_EQ(pc::frames_due_after(due, rate), n) << rate << " Hz: frame " << n << " is due at its time";
            // The two functions must be inverse to the nanosecond. If they disagreed by one, a
            // frame could be converted just before its time or just after it.
            EXPECT_EQ(pc::frames_due_after(due - 1, rate), n - 1) << rate << " Hz: and not a nanosecond earlier";
        }
        EXPECT_EQ(pc::frame_due_ns(0, rate), 0);
        EXPECT_EQ(pc::frames_due_after(0, rate), 0u);
        EXPECT_EQ(pc::frames_due_after(-5, rate), 0u) << "before the origin";
    }
}

TEST(Capture, AutoInitFillsHalvesAndInterruptsEveryBlockOnTime) {
    Capture cap;
    const int rate = 7844;
    cap.start(rate);
    const int blocks = 10 * 60 * rate / 256;  // ten minutes
    // Stops exactly at the end of the last whole block: 600 x 7844 / 256 is 18,384 with the
    // remainder dropped.
    cap.c.step_to(cap.t0 + frames_ns(int64_t(blocks) * 256, rate));
    const auto& log = isr_log();
    ASSERT_EQ(log.times.size(), size_t(blocks));
    for (int k = 1; k <= blocks; ++k) {
        // Each time is worked out from the start of the transfer, not from the block before, so
        // rounding cannot add up over the ten minutes.
        ASSERT_EQ(log.times[k - 1], cap.t0 + frames_ns(int64_t(k) * 256, rate)) << "block " << k;
        // At interrupt k the jack has given exactly k x 256 samples, so the handler sees a
        // finished half before the card writes on.
        ASSERT_EQ(log.jack_samples[k - 1], int64_t(k) * 256) << "the block's interrupt before the next block";
    }
    // Half 0 holds the second-last block, half 1 the last.
    const int64_t first = int64_t(blocks - 2) * 256;
    // The ring's halves alternate, so half 1 holds the last block only because the number of
    // blocks, 18,384, is even. Another rate or duration could turn the halves around.
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(cap.word(i), RampJack::value(first + i)) << i;
    EXPECT_EQ(cap.c.m.memory.read8(kBuffer + 1024), 0) << "nothing past the ring";
    EXPECT_EQ(cap.c.m.memory.read8(kBuffer - 1), 0);
    // At most two reads for each block of 256 samples, so the samples are not fetched one at a
    // time.
    EXPECT_LE(cap.jack->reads, blocks * 2) << "the jack is read in runs";
}

// Mixer 0x81 chooses the channel: a 16-bit one when named, else 16-bit data
// as byte pairs over the 8-bit one; 8-bit commands always the 8-bit channel.
TEST(Capture, DmaSetupChoosesTheChannelAndDataLandsAtTheBuffer) {
    struct Case {
        uint8_t dma_setup;
        uint8_t command;
        int channel;
    };
    // The low four bits name an 8-bit channel (0x01 is 0, 0x02 is 1, 0x08 is 3) and the high four
    // a 16-bit one (0x20 is 5, 0x40 is 6, 0x80 is 7). 0x22 names both, so there the command's
    // width decides.
    const Case cases[] = {
        {0x22, 0xBE, 5}, {0x20, 0xBE, 5}, {0x42, 0xBE, 6}, {0x82, 0xBE, 7}, {0x02, 0xBE, 1},
        {0x01, 0xBE, 0}, {0x08, 0xBE, 3}, {0x22, 0xCE, 1}, {0x88, 0xCE, 3},
    };
    for (const Case& k : cases) {
        pc::SoundCardConfig config;
        config.dma_setup = k.dma_setup;
        Capture cap(config);
        const bool sixteen = k.command == 0xBE;
        // An 8-bit capture stores only the high byte of a sample. A step of 256 raises that byte
        // by one for each sample, so a lost or doubled sample shows.
        if (!sixteen) cap.jack->step = 256;
        cap.start(5000, k.channel, k.command);
        cap.c.step_to(cap.t0 + frames_ns(512, 5000));
        ASSERT_EQ(isr_log().times.size(), 2u) << std::hex << int(k.dma_setup);
        for (uint32_t i = 0; i < 512; ++i) {
            if (sixteen)
                ASSERT_EQ(cap.word(i), RampJack::value(i)) << std::hex << int(k.dma_setup) << " sample " << i;
            else
                ASSERT_EQ(cap.c.m.memory.read8(kBuffer + i), uint8_t(RampJack::value(i, 256) >> 8))
                    << std::hex << int(k.dma_setup) << " sample " << i;
        }
        // The first byte past the ring must be untouched: 512 samples fill 1024 bytes as words and
        // 512 as bytes.
        EXPECT_EQ(cap.c.m.memory.read8(kBuffer + (sixteen ? 1024 : 512)), 0);
    }
}

TEST(Capture, CatchUpGoesBlockByBlock) {
    auto clock = std::make_unique<pc::SimulatedClock>();
    // Kept so that the test can move time on without a checkpoint. The machine takes over the
    // clock below, so this pointer is good only while the card lives.
    pc::SimulatedClock* raw = clock.get();
    auto jack = std::make_shared<RampJack>();
    pc::MachineConfig mc = Card::with_jacks(jack);
    mc.clock = std::move(clock);
    Card c({}, std::move(mc));
    isr_log().jack = jack.get();
    ASSERT_TRUE(c.reset_dsp());
    c.install_isr();
    c.mixer_write(0x43, 0x01);
    c.set_rate(5000);
    program_dma(c.m, 5, kBuffer, 511, cardtest::kCaptureMode);
    const pc::Nanos t0 = c.start(0xBE, 0x10, 256);

    // Ten and a half blocks pass without a checkpoint.
    raw->set(t0 + frames_ns(10 * 256 + 128, 5000));
    c.m.checkpoint();
    const auto& log = isr_log();
    // All ten handlers run within the one checkpoint, yet each must find the jack at the end of
    // its own block. Moving all the data first and raising the interrupts afterwards would fail
    // this.
    ASSERT_EQ(log.times.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(log.jack_samples[k], (k + 1) * 256) << "interrupt " << k + 1;
    // The half block that has begun is moved as well: 2560 + 128 = 2688 samples.
    EXPECT_EQ(jack->next, 10 * 256 + 128);

    // With interrupts held off, the second unacknowledged block end halts.
    c.m.cpu.interrupt_flag = false;
    raw->set(t0 + frames_ns(20 * 256, 5000));
    c.m.checkpoint();
    // Block 11 ends and raises the line, which nobody acknowledges. Block 12 still runs and the
    // transfer halts at its end, at sample 3072, though the clock has reached block 20.
    EXPECT_EQ(jack->next, 12 * 256);
    EXPECT_EQ(log.times.size(), 10u);
    c.m.cpu.interrupt_flag = true;
    // The one waiting interrupt runs the handler, whose acknowledge lets the transfer go on.
    c.m.checkpoint();
    EXPECT_EQ(log.times.size(), 11u) << "the pending interrupt, once";
    EXPECT_TRUE(c.card().next_event() != pc::kNever) << "running again after the acknowledge";
}

TEST(Capture, UnacknowledgedInterruptHaltsAutoInit) {
    Capture cap({}, /*acknowledge=*/false);  // the BIOS's own handler only ends the interrupt
    cap.start(5000);
    cap.c.step_to(cap.t0 + frames_ns(5 * 256, 5000));
    // Delivery needs a new edge. The end of the second block finds the line still high, so it
    // brings no second interrupt.
    EXPECT_EQ(isr_log().times.size(), 1u) << "the line never dropped";
    EXPECT_EQ(cap.jack->next, 512) << "halted at the end of the second block";
    EXPECT_EQ(cap.c.mixer_read(0x82) & 0x03, 0x02);
    EXPECT_EQ(cap.c.card().next_event(), pc::kNever);

    cap.c.m.in(cap.c.base + 0xF);
    const pc::Nanos ack = cap.c.m.now();
    // The time spent halted is not made up: block 3 lasts a full 256 frames from the acknowledge,
    // and no samples are skipped, so the jack ends at 768.
    cap.c.step_to(ack + frames_ns(256, 5000));
    ASSERT_EQ(isr_log().times.size(), 2u);
    EXPECT_EQ(isr_log().times[1], ack + frames_ns(256, 5000)) << "the next block runs from the acknowledge";
    EXPECT_EQ(cap.jack->next, 768);
}

TEST(Capture, ExitAutoInitFinishesTheCurrentBlock) {
    struct Case {
        const char* name;
        std::vector<uint8_t> commands;  // sent in the middle of block 3
        size_t interrupts;              // within 10 blocks
    };
    const Case cases[] = {
        {"0xD9 ends 16-bit auto-init after block 3", {0xD9}, 3},
        {"0x47 cancels a pending 0xD9", {0xD9, 0x47}, 10},
        {"0xDA is for 8-bit transfers", {0xDA}, 10},
    };
    for (const Case& k : cases) {
        Capture cap;
        cap.start(5000);
        // Frame 612 is 100 samples into block 3, so a command that acted at once would be told
        // from one that waits for the block end.
        cap.c.step_to(cap.t0 + frames_ns(2 * 256 + 100, 5000));
        for (uint8_t b : k.commands) cap.c.dsp_write(b);
        cap.c.step_to(cap.t0 + frames_ns(10 * 256, 5000));
        const auto& log = isr_log();
        // A transfer that is not stopped has ten blocks by now; one that finishes its current
        // block has three.
        ASSERT_EQ(log.times.size(), k.interrupts) << k.name;
        EXPECT_EQ(log.times.back(), cap.t0 + frames_ns(int64_t(k.interrupts) * 256, 5000)) << k.name;
        EXPECT_EQ(cap.jack->next, int64_t(k.interrupts) * 256) << k.name << ": nothing after the last block";
        EXPECT_EQ(cap.c.card().transfer_running(), k.interrupts == 10) << k.name;
        // Bit 1 stands for channel 5, the second channel of its controller. Ending the transfer is
        // the card's affair and must not alter the DMA mask.
        EXPECT_EQ(cap.c.m.in(0xDE) & 0x02, 0) << k.name << ": the channel stays unmasked";
    }
}

TEST(Capture, SingleCycleCommandTakesOverAtTheBlockEnd) {
    Capture cap;
    cap.start(5000);
    cap.c.step_to(cap.t0 + frames_ns(2 * 256 + 100, 5000));
    cap.c.dsp_write(0xBA);  // 16-bit input, single-cycle, FIFO
    cap.c.dsp_write(0x10);
    // The length goes out low byte first and is one less than the number of samples: 99 and 0 mean
    // 100.
    cap.c.dsp_write(99);
    cap.c.dsp_write(0);
    cap.c.step_to(cap.t0 + pc::ms(1000));
    const auto& log = isr_log();
    // Three blocks of auto-init, the third running to its end, and then the single-cycle one.
    ASSERT_EQ(log.times.size(), 4u);
    EXPECT_EQ(log.times[2], cap.t0 + frames_ns(3 * 256, 5000));
    EXPECT_EQ(log.times[3], log.times[2] + frames_ns(100, 5000));
    EXPECT_FALSE(cap.c.card().transfer_running());
    EXPECT_EQ(cap.jack->next, 3 * 256 + 100);
}

// Samples move only while the DMA channel serves them and the DSP is not
// paused; the block resumes from the moment it may.
TEST(Capture, StallsWhileMaskedOrPaused) {
    // `stop` and `go` are a matching pair for the case's width and channel; a pause for the other
    // width would not hold this transfer.
    struct Case {
        const char* name;
        uint8_t command;
        int channel;
        std::function<void(Card&)> stop, go;
    };
    const Case cases[] = {
        {"masked channel", 0xBE, 5, [](Card& c) { cardtest::mask_dma(c.m, 5, true); },
         [](Card& c) { cardtest::mask_dma(c.m, 5, false); }},
        {"16-bit pause", 0xBE, 5, [](Card& c) { c.dsp_write(0xD5); }, [](Card& c) { c.dsp_write(0xD6); }},
        {"8-bit pause", 0xCE, 1, [](Card& c) { c.dsp_write(0xD0); }, [](Card& c) { c.dsp_write(0xD4); }},
    };
    for (const Case& k : cases) {
        Capture cap;
        cap.start(5000, k.channel, k.command);
        cap.c.step_to(cap.t0 + frames_ns(100, 5000));
        k.stop(cap.c);
        // The stop may fall a sample away from frame 100, so the actual position is kept and the
        // rest of the block is worked out from it.
        const int64_t moved = cap.jack->next;
        EXPECT_NEAR(double(moved), 100, 1) << k.name;
        // One second is 5000 frames, enough for 19 blocks if anything still moved.
        cap.c.step_us(1'000'000);
        EXPECT_EQ(cap.jack->next, moved) << k.name;
        EXPECT_TRUE(isr_log().times.empty()) << k.name;
        EXPECT_EQ(cap.c.card().next_event(), pc::kNever) << k.name;
        k.go(cap.c);
        const pc::Nanos resumed = cap.c.m.now();
        // 40 ms is 200 frames: more than the 156 or so left in the block, but too few to finish
        // the next one, so exactly one interrupt is due.
        cap.c.step_us(40'000);
        ASSERT_EQ(isr_log().times.size(), 1u) << k.name;
        EXPECT_EQ(isr_log().times[0], resumed + frames_ns(256 - moved, 5000)) << k.name;
    }
}

TEST(Capture, ResetEndsEverythingWithoutAnInterrupt) {
    Capture cap({}, /*acknowledge=*/false);
    cap.start(5000);
    // One block has ended and 50 samples of the next have moved, so the reset meets both a pending
    // interrupt and a running transfer.
    cap.c.step_to(cap.t0 + frames_ns(256 + 50, 5000));
    ASSERT_EQ(cap.c.mixer_read(0x82) & 0x02, 0x02);
    ASSERT_TRUE(cap.c.m.pic.master.lines & 0x20);
    // Writing 1 already ends everything; the checks come before the 0 that releases the reset.
    cap.c.m.out(cap.c.base + 6, 1);
    EXPECT_EQ(cap.c.mixer_read(0x82) & 0x03, 0);
    EXPECT_FALSE(cap.c.m.pic.master.lines & 0x20) << "line dropped";
    EXPECT_FALSE(cap.c.card().transfer_running());
    cap.c.m.out(cap.c.base + 6, 0);
    const int64_t moved = cap.jack->next;
    cap.c.step_us(500'000);
    EXPECT_EQ(cap.jack->next, moved);
    // Only the interrupt from before the reset; the half second after it, 2500 frames, adds none.
    EXPECT_EQ(isr_log().times.size(), 1u);
    EXPECT_EQ(cap.c.m.in(0xDE) & 0x02, 0) << "the DMA channel is not touched";
    EXPECT_FALSE(cap.c.m.dma.controller(1).device_request & 0x02) << "but gets no requests";
}

// Mixer 0x80 chooses the line; the bus's IRQ 2 is the AT's IRQ 9.
TEST(Capture, InterruptSetupChoosesTheLine) {
    // `input` is the line's number within its own controller: IRQ 9 is input 1 of the slave, so
    // its vector is 0x70 + 1.
    struct Case {
        uint8_t setup;
        bool slave;
        int input;
        int vector;
    };
    for (Case k : {Case{0x01, true, 1, 0x71}, Case{0x02, false, 5, 0x0D}, Case{0x04, false, 7, 0x0F},
                   Case{0x08, true, 2, 0x72}}) {
        pc::SoundCardConfig config;
        config.interrupt_setup = k.setup;
        Card c(config);
        ASSERT_TRUE(c.reset_dsp());
        c.set_rate(5000);
        program_dma(c.m, 5, kBuffer, 511, cardtest::kCaptureMode);
        const pc::Nanos t0 = c.start(0xBA, 0x10, 16);  // single-cycle
        c.step_to(t0 + pc::ms(10));
        pc::Pic8259& pic = k.slave ? c.m.pic.slave : c.m.pic.master;
        // The whole register is compared, so exactly one line may be requested. The request is
        // still waiting because nothing has unmasked it yet.
        EXPECT_EQ(pic.irr, 1 << k.input) << int(k.setup);
        // With the flag off, the two unmasking writes below deliver nothing, so the test can take
        // the vector from the controllers itself.
        c.m.cpu.interrupt_flag = false;
        c.m.out(0x21, 0x00);
        c.m.out(0xA1, 0x00);
        EXPECT_EQ(c.m.pic.acknowledge(), k.vector) << int(k.setup);
        c.m.in(c.base + 0xF);
        EXPECT_EQ(pic.lines, 0) << int(k.setup);
    }
}

// A card with no input jack, whose played samples are recorded twice: by the tap before the
// volumes and by the output after them. Both recorders are declared before the card, which takes
// them in its constructor.
struct Playback {
    std::shared_ptr<cardtest::RecordingTap> tap = std::make_shared<cardtest::RecordingTap>();
    std::shared_ptr<cardtest::RecordingOutput> out = std::make_shared<cardtest::RecordingOutput>();
    Card c;
    explicit Playback(pc::SoundCardConfig config = {}) : c(config, Card::with_jacks(nullptr, out, tap)) {
        EXPECT_TRUE(c.reset_dsp());
        c.install_isr();
    }
};

TEST(Playback, ReadsMemoryAndTheTapGetsExactlyThoseSamples) {
    struct Case {
        uint8_t dma_setup;
        int channel;
        uint16_t count;
    };
    // Both counts describe the same 16 KB ring: 8192 words on channel 5, or 16,384 bytes on
    // channel 1. The samples must come out the same either way.
    for (Case k : {Case{0x22, 5, 0x1FFF}, Case{0x02, 1, 0x3FFF}}) {
        pc::SoundCardConfig config;
        config.dma_setup = k.dma_setup;
        Playback p(config);
        std::vector<int16_t> pattern(8192);
        for (size_t i = 0; i < pattern.size(); ++i) {
            // The factor is odd, so the product cut to 16 bits repeats no value among the 8192,
            // and a lost, doubled or swapped sample cannot go unnoticed.
            pattern[i] = int16_t(i * 7919 - 30000);
            p.c.m.memory.write16(kBuffer + 2 * uint32_t(i), uint16_t(pattern[i]));
        }
        p.c.mixer_write(0x30, 0xD0);
        p.c.mixer_write(0x32, 0xD0);
        p.c.set_rate(21446);
        program_dma(p.c.m, k.channel, kBuffer, k.count, cardtest::kPlaybackMode);
        // A block of 4096 is half the ring, so one pass through the pattern brings two interrupts.
        const pc::Nanos t0 = p.c.start(0xB6, 0x10, 4096);
        p.c.step_to(t0 + frames_ns(8192, 21446));
        ASSERT_EQ(isr_log().times.size(), 2u) << k.channel;
        EXPECT_EQ(isr_log().times[0], t0 + frames_ns(4096, 21446));
        ASSERT_EQ(p.tap->samples, pattern) << k.channel;
        ASSERT_EQ(p.out->samples.size(), pattern.size());
        // Voice and master at level 26 each: -10 dB twice.
        for (size_t i = 0; i < pattern.size(); i += 97)
            EXPECT_NEAR(p.out->samples[i], pattern[i] * 0.1, std::abs(pattern[i]) * 1e-5 + 1e-3) << i;
    }
}

TEST(Playback, EightBitAndUnsignedDataReachTheTapAsSamples) {
    struct Case {
        uint8_t command, mode;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
    };
    // 8-bit data becomes the high byte of a sample, so a signed 0xFF is -256. Unsigned data has
    // its middle moved to zero: the 16-bit 0x1234 becomes 4660 - 32768 = -28108. Stereo keeps the
    // first value of each pair.
    const Case cases[] = {
        {0xC6, 0x10, {0x00, 0x7F, 0x80, 0xFF}, {0, 0x7F00, -32768, -256}},        // 8-bit signed
        {0xC6, 0x00, {0x80, 0xFF, 0x00, 0x7F}, {0, 0x7F00, -32768, -256}},        // 8-bit unsigned
        {0xB6, 0x00, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x34, 0x12}, {0, 32767, -32768, 0x1234 - 0x8000}},
        {0xB6, 0x30, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}, {1, 3}},  // stereo: the left values
    };
    for (const Case& k : cases) {
        Playback p;
        for (size_t i = 0; i < k.bytes.size(); ++i) p.c.m.memory.write8(kBuffer + uint32_t(i), k.bytes[i]);
        p.c.set_rate(8000);
        const bool words = (k.command & 0xF0) == 0xB0;
        program_dma(p.c.m, words ? 5 : 1, kBuffer, uint16_t(k.bytes.size() / (words ? 2 : 1) - 1), 0x48);
        // Counts values, not frames: the stereo case sends four values, which make two samples at
        // the tap.
        const uint16_t values = uint16_t(k.bytes.size() / (words ? 2 : 1));
        // Clearing 0x04 turns the auto-init command into the single-cycle one, 0xC6 into 0xC2.
        // Four values last half a millisecond, so without this the block would repeat during the
        // 10 ms and the tap would collect it many times.
        p.c.start(uint8_t(k.command & ~0x04), k.mode, values);  // single-cycle
        p.c.step_us(10'000);
        EXPECT_EQ(p.tap->samples, k.samples) << std::hex << int(k.command) << " " << int(k.mode);
        EXPECT_EQ(isr_log().times.size(), 1u);
    }
}

}  // namespace
