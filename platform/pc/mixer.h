#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

// The microphone preamplifier's automatic gain control. The gain follows the
// peak envelope of the signal so that peaks sit near kTargetPeak: the envelope
// rises with the attack time constant and falls with the release one, and the
// gain target / envelope stays within kMinGain..kMaxGain. The release is long
// against the gaps of keyed signals (a Hellschreiber pixel is about 8 ms), so
// the gain does not pump between pixels.
class MicAgc {
public:
    static constexpr float kTargetPeak = 8192.0f;  // sample units: 12 dB below full scale
    static constexpr float kMaxGain = 10.0f;       // +20 dB for a weak signal
    static constexpr float kMinGain = 0.1f;        // -20 dB for a loud one
    static constexpr double kAttackSeconds = 0.005;
    static constexpr double kReleaseSeconds = 0.5;

    // Starts again from unity gain.
    void restart() { envelope_ = kTargetPeak; }
    void set_rate(int rate_hz);
    float step(float x) {
        float a = x < 0 ? -x : x;
        envelope_ += (a > envelope_ ? attack_ : release_) * (a - envelope_);
        // The floor keeps the gain at kMaxGain in silence (and the envelope
        // clear of denormals).
        if (envelope_ < kTargetPeak / kMaxGain) envelope_ = kTargetPeak / kMaxGain;
        float gain = kTargetPeak / envelope_;
        if (gain < kMinGain) gain = kMinGain;
        return x * gain;
    }
    float envelope() const { return envelope_; }

private:
    int rate_hz_ = 0;
    float attack_ = 1.0f;
    float release_ = 1.0f;
    float envelope_ = kTargetPeak;
};

// The CT1745 mixer: its registers as the chip stores them (defined bits only;
// reserved bits read 0), and what its volumes, switches, gains and AGC do to
// the audio between the jacks and the converters. Treble and bass are stored
// but do not shape the sound.
class Mixer {
public:
    // Register numbers.
    static constexpr uint8_t kReset = 0x00;
    static constexpr uint8_t kMasterLeft = 0x30;
    static constexpr uint8_t kVoiceLeft = 0x32;
    static constexpr uint8_t kMicVolume = 0x3A;
    static constexpr uint8_t kOutputSwitches = 0x3C;
    static constexpr uint8_t kInputLeftSwitches = 0x3D;
    static constexpr uint8_t kInputRightSwitches = 0x3E;
    static constexpr uint8_t kInputGainLeft = 0x3F;
    static constexpr uint8_t kInputGainRight = 0x40;
    static constexpr uint8_t kOutputGainLeft = 0x41;
    static constexpr uint8_t kMicAgc = 0x43;
    static constexpr uint8_t kInterruptSetup = 0x80;
    static constexpr uint8_t kDmaSetup = 0x81;
    static constexpr uint8_t kInterruptStatus = 0x82;

    static constexpr uint8_t kSwitchMic = 0x01;   // bit 0 of 0x3C-0x3E
    static constexpr uint8_t kAgcOff = 0x01;      // bit 0 of 0x43
    static constexpr uint8_t kStatus8Bit = 0x01;  // 0x82: 8-bit DMA interrupt pending
    static constexpr uint8_t kStatus16Bit = 0x02; // 0x82: 16-bit DMA interrupt pending

    // The microphone as the PC is found: level 31, 0 dB, so that the input
    // jack reaches the converter unchanged until a program moves it.
    static constexpr uint8_t kMicFoundAt = 0xF8;

    struct RegisterInfo {
        uint8_t reg;
        uint8_t power_on;  // also the value after a mixer reset
        uint8_t defined;   // bits the chip stores
    };
    static const std::array<RegisterInfo, 24> kRegisters;

    // `revision` shows in bits 7-4 of 0x82.
    Mixer(uint8_t interrupt_setup, uint8_t dma_setup, uint8_t revision);

    uint8_t read(uint8_t reg) const;
    void write(uint8_t reg, uint8_t value);
    // Register 0x00: every register of the table to its power-on value (the
    // microphone included, to the chip's own 0). 0x80-0x82 keep theirs.
    void reset();

    // The card's jumpers, read through 0x80 / 0x81; the program cannot write
    // them.
    uint8_t interrupt_setup = 0;
    uint8_t dma_setup = 0;
    // 0x82 bits 2-0, set by the DSP at block ends, cleared by the acknowledges.
    uint8_t interrupt_status = 0;

    // The capture path for `count` jack samples: microphone preamp (AGC when
    // on), microphone volume, the input mixers' microphone switches, input
    // gain, and the converter's clipping. `right` may be null (mono, which
    // records only the left input mixer).
    void record(const float* mic, size_t count, int rate_hz, int16_t* left, int16_t* right);
    // The playback path to the (mono) output jack: the converter's left value
    // through the voice volume, the microphone passed straight through when
    // its output switch is on (`mic` may be null), output gain and master.
    void play(const int16_t* dac, const float* mic, size_t count, int rate_hz, float* out);

    // 2 dB steps: level 31 is 0 dB, attenuation 2 x (31 - level) dB.
    static float volume_gain(uint8_t reg_value);
    // 2-bit gains in bits 7-6: 0, 6, 12, 18 dB.
    static float step_gain(uint8_t reg_value);

private:
    static int index(uint8_t reg);
    float mic_preamp(float x) { return agc_on_ ? agc_.step(x) : x; }
    void update_agc();

    std::array<uint8_t, 24> regs_{};
    uint8_t revision_;
    bool agc_on_ = false;
    MicAgc agc_;
};

}  // namespace pc
