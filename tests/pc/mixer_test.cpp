// The mixer by its ports, and what it does to the audio.
#include <gtest/gtest.h>

#include <cmath>

#include "card_fixture.h"

namespace {

using cardtest::Card;
using cardtest::isr_log;
using cardtest::kBuffer;

// The chip's register table: power-on value and the bits it keeps.
struct Reg {
    // `defined` is a mask of the bits a write can set; the others read 0. Each power_on value must
    // lie inside its mask, since the same register is compared with both.
    uint8_t reg, power_on, defined;
};
constexpr Reg kTable[] = {
    {0x30, 0xC0, 0xF8}, {0x31, 0xC0, 0xF8}, {0x32, 0xC0, 0xF8}, {0x33, 0xC0, 0xF8}, {0x34, 0xC0, 0xF8},
    {0x35, 0xC0, 0xF8}, {0x36, 0x00, 0xF8}, {0x37, 0x00, 0xF8}, {0x38, 0x00, 0xF8}, {0x39, 0x00, 0xF8},
    {0x3A, 0x00, 0xF8}, {0x3B, 0x00, 0xC0}, {0x3C, 0x1F, 0x1F}, {0x3D, 0x15, 0x7F}, {0x3E, 0x0B, 0x7F},
    {0x3F, 0x00, 0xC0}, {0x40, 0x00, 0xC0}, {0x41, 0x00, 0xC0}, {0x42, 0x00, 0xC0}, {0x43, 0x00, 0x01},
    {0x44, 0x80, 0xF0}, {0x45, 0x80, 0xF0}, {0x46, 0x80, 0xF0}, {0x47, 0x80, 0xF0},
};

// Each register is read as found, then written with all ones and with a mixed pattern. The loop
// leaves the pattern behind in every register, so the reset that follows has something to undo.
TEST(Mixer, PowerOnValuesReadBackMasksAndReset) {
    Card c;
    for (const Reg& r : kTable) {
        // As the PC is found: the microphone at level 31 (0 dB).
        const uint8_t found = r.reg == 0x3A ? 0xF8 : r.power_on;
        // This holds only while no earlier write has touched the register, so the read must come
        // before the two writes below. It also shows that writing one register leaves those later
        // in the table alone.
        EXPECT_EQ(c.mixer_read(r.reg), found) << std::hex << int(r.reg);
        c.mixer_write(r.reg, 0xFF);
        EXPECT_EQ(c.mixer_read(r.reg), r.defined) << std::hex << int(r.reg) << ": reserved bits read 0";
        // A pattern of ones and zeros tells a stored value from bits stuck at one: 0x30 keeps 0x58
        // of it, 0x3B keeps 0x40 and 0x43 keeps 0.
        c.mixer_write(r.reg, 0x5A);
        EXPECT_EQ(c.mixer_read(r.reg), 0x5A & r.defined) << std::hex << int(r.reg);
    }
    // Any write to register 0 resets the mixer to its own power-on values, not to the state the
    // card was found in: 0x3A goes to 0x00 here, though it first read 0xF8.
    c.mixer_write(0x00, 0x00);
    for (const Reg& r : kTable) EXPECT_EQ(c.mixer_read(r.reg), r.power_on) << std::hex << int(r.reg) << " after reset";
    // Indexes outside the table read 0, among them the neighbours of its two ends, 0x2F and 0x48,
    // and 0x83, just past the interrupt status.
    for (uint8_t reg : {0x01, 0x2F, 0x48, 0x7F, 0x83, 0xFF}) EXPECT_EQ(c.mixer_read(reg), 0) << std::hex << int(reg);
}

TEST(Mixer, IndexStaysSelectedUntilTheNextIndexWrite) {
    Card c;
    // Offset 4 takes the index and offset 5 the data. The values used here lie inside the mask
    // 0xF8 of register 0x30, so they read back whole.
    c.m.out(c.base + 4, 0x30);
    c.m.out(c.base + 5, 0xD0);
    EXPECT_EQ(c.m.in(c.base + 5), 0xD0);
    EXPECT_EQ(c.m.in(c.base + 5), 0xD0);
    // Two reads have passed since the index was written. If a data access moved the index on, this
    // value would land in another register.
    c.m.out(c.base + 5, 0x10);
    EXPECT_EQ(c.mixer_read(0x30), 0x10);
}

TEST(Mixer, JumperRegistersComeFromTheCardAndIgnoreWrites) {
    struct Jumpers {
        uint8_t interrupt_setup, dma_setup;
    };
    // A new card is built for each pair because the setup is handed over at construction. The last
    // two pairs have a zero byte, which must be reported as it stands.
    for (Jumpers j : {Jumpers{0x02, 0x22}, Jumpers{0x01, 0x81}, Jumpers{0x04, 0x08}, Jumpers{0x08, 0x40},
                      Jumpers{0x00, 0x02}, Jumpers{0x02, 0x00}}) {
        pc::SoundCardConfig config;
        config.interrupt_setup = j.interrupt_setup;
        config.dma_setup = j.dma_setup;
        Card c(config);
        const std::string name = std::to_string(j.interrupt_setup) + "/" + std::to_string(j.dma_setup);
        EXPECT_EQ(c.mixer_read(0x80), j.interrupt_setup) << name;
        EXPECT_EQ(c.mixer_read(0x81), j.dma_setup) << name;
        // 0x0F and 0xEB differ from every setup in the list, so a write that took effect would
        // show in the reads below. The mixer reset after them must leave both registers alone too.
        c.mixer_write(0x80, 0x0F);
        c.mixer_write(0x81, 0xEB);
        c.mixer_write(0x00, 0x00);
        EXPECT_EQ(c.mixer_read(0x80), j.interrupt_setup) << name;
        EXPECT_EQ(c.mixer_read(0x81), j.dma_setup) << name;
    }
}

// 0x82: set at a block end by the command's width, cleared only by that
// width's acknowledge read.
TEST(Mixer, InterruptStatusSetAtBlockEndsClearedByAcknowledges) {
    // `ack` and `other` are port offsets from the card's base: a read of the first must clear
    // `bit`, a read of the second must not.
    struct Case {
        const char* name;
        uint8_t dma_setup;
        uint8_t command;
        int channel;
        uint8_t bit;
        uint16_t ack, other;
    };
    // In the second row the setup 0x02 names no 16-bit channel, so the data goes over channel 1.
    // The status bit and the acknowledge port are still the 16-bit ones: they follow the command,
    // not the channel.
    const Case cases[] = {
        {"16-bit", 0x22, 0xBA, 5, 0x02, 0xF, 0xE},
        {"16-bit over the 8-bit channel", 0x02, 0xBA, 1, 0x02, 0xF, 0xE},
        {"8-bit", 0x22, 0xCA, 1, 0x01, 0xE, 0xF},
    };
    for (const Case& k : cases) {
        pc::SoundCardConfig config;
        config.dma_setup = k.dma_setup;
        Card c(config);
        ASSERT_TRUE(c.reset_dsp());
        EXPECT_EQ(c.mixer_read(0x82), 0x20) << "revision of a 4.05 board, nothing pending";
        c.set_rate(5000);
        cardtest::program_dma(c.m, k.channel, kBuffer, 511, cardtest::kCaptureMode);
        const pc::Nanos t0 = c.start(k.command, 0x10, 16);
        // 16 samples at 5000 Hz take exactly 3,200,000 ns, so the division leaves no remainder and
        // the block end can be pinned between two neighbouring nanoseconds.
        c.step_to(t0 + (16 * pc::kNanosPerSecond) / 5000 - 1);
        EXPECT_EQ(c.mixer_read(0x82) & 0x07, 0) << k.name;
        c.step_to(t0 + (16 * pc::kNanosPerSecond) / 5000);
        EXPECT_EQ(c.mixer_read(0x82) & 0x07, k.bit) << k.name;
        EXPECT_EQ(c.mixer_read(0x82) & 0x07, k.bit) << k.name << ": reading 0x82 clears nothing";
        // No handler is installed in this test, so these port reads are the only acknowledges.
        // After the wrong one, both the status bit and IRQ 5 (0x20 of the master's lines) must
        // still be up.
        c.m.in(c.base + k.other);
        EXPECT_EQ(c.mixer_read(0x82) & 0x07, k.bit) << k.name << ": the other acknowledge";
        EXPECT_TRUE(c.m.pic.master.lines & 0x20) << k.name;
        c.m.in(c.base + k.ack);
        EXPECT_EQ(c.mixer_read(0x82) & 0x07, 0) << k.name;
        EXPECT_FALSE(c.m.pic.master.lines & 0x20) << k.name;
    }
}

TEST(Mixer, RevisionInInterruptStatusFollowsTheDspVersion) {
    struct Case {
        uint8_t minor, revision;
    };
    // The whole byte is compared, so a new card must also have no interrupt pending. Minor
    // versions 11 and 13 share the revision 0x80.
    for (Case k : {Case{4, 0x10}, Case{5, 0x20}, Case{11, 0x80}, Case{13, 0x80}}) {
        pc::SoundCardConfig config;
        config.version_minor = k.minor;
        Card c(config);
        EXPECT_EQ(c.mixer_read(0x82), k.revision) << int(k.minor);
    }
}

// A jack that plays a fixed list of samples, then repeats it.
struct ListJack : pc::InputJack {
    // Must not be empty when the jack is read, as the position is taken modulo its size.
    std::vector<float> samples;
    // Counts on across reads, so a second capture goes on in the list where the first one stopped.
    size_t at = 0;
    void read(int, float* out, size_t count) override {
        for (size_t i = 0; i < count; ++i) out[i] = samples[at++ % samples.size()];
    }
};

// Records one single-cycle 16-bit block over DMA channel 5 and returns it from memory. `samples`
// must not be 0, because the DMA count is one less than the number of words and would wrap to
// 65535. The DSP has to be reset before the call.
std::vector<int16_t> capture_block(Card& c, uint16_t samples) {
    cardtest::program_dma(c.m, 5, kBuffer, uint16_t(samples - 1), 0x44);
    c.set_rate(8000);
    const pc::Nanos t0 = c.start(0xBA, 0x10, samples);
    // At 8000 Hz a block of n samples lasts n / 8 ms, so n ms is eight times what it needs. The
    // single-cycle command stops by itself, so the extra time adds no samples.
    c.step_to(t0 + pc::ms(samples));
    std::vector<int16_t> out(samples);
    for (uint32_t i = 0; i < samples; ++i) out[i] = int16_t(c.m.memory.read16(kBuffer + 2 * i));
    return out;
}

TEST(Mixer, MicrophonePathScalesTheCapturedSignal) {
    // `writes` go to the mixer in order, on top of the state the card was found in; `gain` is the
    // linear factor they should give.
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        double gain;
    };
    // The level sits in the upper five bits and each step is 2 dB: 0xD0 >> 3 is 26, five steps
    // below 31, hence -10 dB. In 0x3F the upper two bits count steps of 6 dB. Bit 0 of 0x3D is
    // what lets the microphone through.
    const Case cases[] = {
        {"as found: 0 dB, unchanged", {}, 1.0},
        {"level 30: -2 dB", {{0x3A, 0xF0}}, std::pow(10.0, -2.0 / 20)},
        {"level 26: -10 dB", {{0x3A, 0xD0}}, std::pow(10.0, -10.0 / 20)},
        {"level 0: -62 dB", {{0x3A, 0x00}}, std::pow(10.0, -62.0 / 20)},
        {"input gain 6 dB", {{0x3F, 0x40}}, std::pow(10.0, 6.0 / 20)},
        {"the program's switches 0x19 keep the mic", {{0x3D, 0x19}}, 1.0},
        {"mic off the left input mixer: silence", {{0x3D, 0x18}}, 0.0},
        {"mono records only the left mixer", {{0x3D, 0x18}, {0x3E, 0x01}}, 0.0},
    };
    for (const Case& k : cases) {
        auto jack = std::make_shared<ListJack>();
        // Whole numbers make the 0 dB cases exact. The peak of 12000 leaves room for the 6 dB
        // case, which reaches about 23,943 and so does not clip.
        for (int i = 0; i < 64; ++i) jack->samples.push_back(float(std::lrint(12000 * std::sin(i * 0.3))));
        Card c({}, Card::with_jacks(jack));
        ASSERT_TRUE(c.reset_dsp());
        c.mixer_write(0x43, 0x01);  // AGC off
        for (auto [reg, v] : k.writes) c.mixer_write(reg, v);
        std::vector<int16_t> got = capture_block(c, 64);
        for (size_t i = 0; i < 64; ++i) {
            const double want = std::nearbyint(jack->samples[i] * k.gain);
            // At a gain of 1 the words must match exactly. At other gains one step is allowed,
            // since the converter's float product may fall on the other side of a half.
            ASSERT_NEAR(got[i], want, k.gain == 1.0 ? 0 : 1) << k.name << " sample " << i;
        }
    }
}

TEST(Mixer, ConverterClipsAtFullScale) {
    auto jack = std::make_shared<ListJack>();
    jack->samples = {10000, -10000, 40000, -40000, 0};
    Card c({}, Card::with_jacks(jack));
    ASSERT_TRUE(c.reset_dsp());
    c.mixer_write(0x43, 0x01);
    c.mixer_write(0x3F, 0xC0);  // +18 dB
    // +18 dB is a factor of about 7.9, so 10000 would become about 79,000 and is held at the end
    // of the range instead of wrapping. 40000 is already too large before the gain.
    EXPECT_EQ(capture_block(c, 5), (std::vector<int16_t>{32767, -32768, 32767, -32768, 0}));
}

// The converter rounds to the nearest word (a half to the even one) and
// holds the ends, eight samples at a time as one by one; NaN is silence.
TEST(Mixer, ConverterRoundsAndHoldsTheEndsInBlocksAsOneByOne) {
    const float nan = std::nanf("");
    // 32766.5 lies between two words and goes to the even 32766, and -32767.5 goes to -32768.
    // 32767.6 would round to 32768, which no word holds, so it stays at 32767.
    const std::vector<std::pair<float, int16_t>> table = {
        {0.5f, 0},         {1.5f, 2},          {2.5f, 2},          {-0.5f, 0},         {-2.5f, -2},
        {32766.5f, 32766}, {32767.4f, 32767},  {32768.0f, 32767},  {1e9f, 32767},      {-32767.5f, -32768},
        {-32768.6f, -32768}, {-1e9f, -32768}, {nan, 0},           {-1.4f, -1},        {100.6f, 101},
        {-32767.4f, -32767}, {nan, 0},        {32767.6f, 32767},  {-7.5f, -8},
    };
    for (size_t offset : {size_t(0), size_t(3)}) {  // each value in the blocks' lanes and in the tail
        auto jack = std::make_shared<ListJack>();
        // Leading zeros move the table along by `offset` places, so the values meet other
        // positions within the groups of eight. The comparison below skips them again.
        jack->samples.assign(offset, 0.0f);
        for (auto [in, out] : table) jack->samples.push_back(in);
        Card c({}, Card::with_jacks(jack));
        ASSERT_TRUE(c.reset_dsp());
        c.mixer_write(0x43, 0x01);  // AGC off
        const std::vector<int16_t> got = capture_block(c, jack->samples.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(got[offset + i], table[i].second) << "offset " << offset << ": " << table[i].first;
    }
}

TEST(Mixer, AgcHoldsThePeakLevel) {
    for (double amplitude : {300.0, 3000.0, 30000.0}) {
        auto jack = std::make_shared<cardtest::SineJack>(amplitude, 857.8);
        Card c({}, Card::with_jacks(jack));
        ASSERT_TRUE(c.reset_dsp());
        ASSERT_EQ(c.mixer_read(0x43) & 1, 0) << "AGC on at power-on";
        // The result is dropped: this capture only gives the gain time to settle, and the next one
        // goes on from there with the same card and jack.
        capture_block(c, 16000);  // two seconds to settle
        std::vector<int16_t> got = capture_block(c, 800);
        int peak = 0;
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        for (int16_t v : got) peak = std::max(peak, std::abs(int(v)));
        // A quiet signal runs into the gain limit before it reaches the target, so the smaller of
        // the two values is what the peak should come to.
        const double expected = std::min(amplitude * pc::MicAgc::kMaxGain, double(pc::MicAgc::kTargetPeak));
        EXPECT_NEAR(peak, expected, expected * 0.1) << amplitude;
    }
}

TEST(Mixer, OutputPathVolumesGainAndMicrophonePassThrough) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        double dac_gain, mic_gain;
    };
    // The factor for 1 dB, so that its n-th power is n dB. Voice and master at 0xC0 are level 24,
    // seven steps of 2 dB or -14 dB each, which gives the DAC -28 dB. The microphone passes only
    // one of them and gets -14 dB.
    const double db = std::pow(10.0, 1.0 / 20);
    const Case cases[] = {
        {"power-on: voice and master at -14 dB, mic passed through", {}, std::pow(db, -28), std::pow(db, -14)},
        {"the program's preset", {{0x30, 0xD0}, {0x32, 0xD0}, {0x3C, 0x00}}, std::pow(db, -20), 0},
        {"right-hand registers do not reach the mono jack", {{0x31, 0x00}, {0x33, 0x00}, {0x3C, 0x00}},
         std::pow(db, -28), 0},
        {"output gain 12 dB", {{0x30, 0xF8}, {0x32, 0xF8}, {0x41, 0x80}, {0x3C, 0x00}}, std::pow(db, 12), 0},
        {"mic at 0 dB into a 0 dB output", {{0x30, 0xF8}, {0x32, 0xF8}, {0x43, 0x01}}, 1, 1},
    };
    for (const Case& k : cases) {
        auto jack = std::make_shared<ListJack>();
        // The jack is read in step with the output, so output sample i carries entry i of this
        // list. That holds only if nothing has read the jack before the playback starts.
        jack->samples = {1000, -2000, 3000, 0};
        auto out = std::make_shared<cardtest::RecordingOutput>();
        auto tap = std::make_shared<cardtest::RecordingTap>();
        Card c({}, Card::with_jacks(jack, out, tap));
        ASSERT_TRUE(c.reset_dsp());
        c.mixer_write(0x43, 0x01);
        for (auto [reg, v] : k.writes) c.mixer_write(reg, v);
        const int16_t dac[4] = {10000, 20000, -30000, 5};
        for (uint32_t i = 0; i < 4; ++i) c.m.memory.write16(kBuffer + 2 * i, uint16_t(dac[i]));
        cardtest::program_dma(c.m, 5, kBuffer, 3, 0x48);
        c.set_rate(8000);
        c.start(0xB2, 0x10, 4);
        c.step_us(10'000);
        ASSERT_EQ(out->samples.size(), 4u) << k.name;
        for (size_t i = 0; i < 4; ++i) {
            // The sum is not held to the word range: with 12 dB of gain the 20000 is expected as
            // about 79,600.
            const double want = dac[i] * k.dac_gain + jack->samples[i] * k.mic_gain;
            // The relative part covers float rounding; the small constant leaves some room where
            // the expected value is close to zero.
            EXPECT_NEAR(out->samples[i], want, std::abs(want) * 1e-5 + 1e-3) << k.name << " sample " << i;
            EXPECT_EQ(tap->samples[i], dac[i]) << k.name << ": the tap is before any volume";
        }
    }
}

}  // namespace
