#pragma once
// Helpers for driving the sound card and the DMA controllers by their ports,
// as a driver would, on a machine with the simulated clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/machine.h"

namespace cardtest {

// Input jack: a ramp, sample k of the signal = k x step mod 32768, so that a sample
// in memory tells which jack sample it was. Counts reads and samples.
struct RampJack : pc::InputJack {
    int64_t next = 0;
    int64_t step = 1;  // 256 puts the count into the high byte
    int reads = 0;
    static int16_t value(int64_t k, int64_t step = 1) { return int16_t((k * step) & 0x7FFF); }
    void read(int, float* out, size_t count) override {
        ++reads;
        for (size_t i = 0; i < count; ++i) out[i] = float(value(next++, step));
    }
};

// Input jack with a constant-amplitude sine.
struct SineJack : pc::InputJack {
    double amplitude;
    double freq_hz;
    int64_t k = 0;
    SineJack(double a, double f) : amplitude(a), freq_hz(f) {}
    void read(int rate_hz, float* out, size_t count) override;
};

struct RecordingTap : pc::ConverterTap {
    std::vector<int16_t> samples;
    void converted(int, const int16_t* s, size_t count) override { samples.insert(samples.end(), s, s + count); }
};

struct RecordingOutput : pc::OutputJack {
    std::vector<float> samples;
    void write(int, const float* s, size_t count) override { samples.insert(samples.end(), s, s + count); }
};

inline constexpr uint8_t kCaptureMode = 0x54;   // single, increment, auto-init, write
inline constexpr uint8_t kPlaybackMode = 0x58;  // single, increment, auto-init, read
inline constexpr uint32_t kBuffer = 0x2C000;

// Times of the card's interrupts as the handler saw them, and the jack's
// sample count at each.
struct IsrLog {
    std::vector<pc::Nanos> times;
    std::vector<int64_t> jack_samples;
    const RampJack* jack = nullptr;
    bool acknowledge = true;
};
IsrLog& isr_log();

class Card {
public:
    explicit Card(pc::SoundCardConfig config = {}, pc::MachineConfig machine = {});
    static pc::MachineConfig with_jacks(std::shared_ptr<pc::InputJack> in, std::shared_ptr<pc::OutputJack> out = {},
                                        std::shared_ptr<pc::ConverterTap> tap = {});

    uint16_t base;
    std::unique_ptr<pc::Machine> owned;
    pc::Machine& m;
    pc::SoundCard& card() { return *m.card(); }

    void dsp_write(uint8_t b);
    uint8_t dsp_read();
    // Reset and wait for 0xAA, dropping other bytes; false when it never
    // comes within 1 ms.
    bool reset_dsp();
    uint8_t mixer_read(uint8_t reg) {
        m.out(base + 4, reg);
        return m.in(base + 5);
    }
    void mixer_write(uint8_t reg, uint8_t v) {
        m.out(base + 4, reg);
        m.out(base + 5, v);
    }
    void set_rate(int hz) {
        dsp_write(0x41);
        dsp_write(uint8_t(hz >> 8));
        dsp_write(uint8_t(hz));
    }
    // Command, mode, length - 1 low and high; returns the time of the last byte.
    pc::Nanos start(uint8_t command, uint8_t mode, uint16_t samples);
    void step_to(pc::Nanos t) { m.wait_until(t); }
    void step_us(int64_t us) { m.wait_until(m.now() + us * pc::kNanosPerUs); }
    // The card's interrupt handler: counts, acknowledges by 0x82, ends the interrupt.
    void install_isr(bool acknowledge = true);
};

// Program a channel as a driver does: mask, flip-flop, mode, address, count,
// page, unmask. `count` = transfers - 1.
void program_dma(pc::Machine& m, int channel, uint32_t physical, uint16_t count, uint8_t mode);
void mask_dma(pc::Machine& m, int channel, bool masked);

}  // namespace cardtest
