#include "platform/pc/mixer.h"

#include <emmintrin.h>

#include <cmath>

namespace pc {

void MicAgc::set_rate(int rate_hz) {
    if (rate_hz == rate_hz_ || rate_hz <= 0) return;
    rate_hz_ = rate_hz;
    // One-pole smoothing: the share of the distance covered per sample.
    attack_ = float(1.0 - std::exp(-1.0 / (kAttackSeconds * rate_hz)));
    release_ = float(1.0 - std::exp(-1.0 / (kReleaseSeconds * rate_hz)));
}

// Registers 0x30-0x47 in order: power-on value and the bits the chip keeps.
const std::array<Mixer::RegisterInfo, 24> Mixer::kRegisters = {{
    {0x30, 0xC0, 0xF8}, {0x31, 0xC0, 0xF8},  // master L / R: level 24, -14 dB
    {0x32, 0xC0, 0xF8}, {0x33, 0xC0, 0xF8},  // voice L / R
    {0x34, 0xC0, 0xF8}, {0x35, 0xC0, 0xF8},  // MIDI L / R
    {0x36, 0x00, 0xF8}, {0x37, 0x00, 0xF8},  // CD L / R: level 0, -62 dB
    {0x38, 0x00, 0xF8}, {0x39, 0x00, 0xF8},  // line L / R
    {0x3A, 0x00, 0xF8},                      // microphone
    {0x3B, 0x00, 0xC0},                      // PC speaker, 6 dB steps
    {0x3C, 0x1F, 0x1F},                      // output switches: all on
    {0x3D, 0x15, 0x7F},                      // input left: line L, CD L, mic
    {0x3E, 0x0B, 0x7F},                      // input right: line R, CD R, mic
    {0x3F, 0x00, 0xC0}, {0x40, 0x00, 0xC0},  // input gain L / R
    {0x41, 0x00, 0xC0}, {0x42, 0x00, 0xC0},  // output gain L / R
    {0x43, 0x00, 0x01},                      // microphone AGC: on
    {0x44, 0x80, 0xF0}, {0x45, 0x80, 0xF0},  // treble L / R: 0 dB
    {0x46, 0x80, 0xF0}, {0x47, 0x80, 0xF0},  // bass L / R: 0 dB
}};

Mixer::Mixer(uint8_t interrupt_setup_, uint8_t dma_setup_, uint8_t revision)
    : interrupt_setup(interrupt_setup_), dma_setup(dma_setup_), revision_(uint8_t(revision & 0xF0)) {
    reset();
    regs_[index(kMicVolume)] = kMicFoundAt;
}

int Mixer::index(uint8_t reg) {
    return reg >= kRegisters.front().reg && reg <= kRegisters.back().reg ? reg - kRegisters.front().reg : -1;
}

void Mixer::reset() {
    for (size_t i = 0; i < kRegisters.size(); ++i) regs_[i] = kRegisters[i].power_on;
    update_agc();
}

uint8_t Mixer::read(uint8_t reg) const {
    switch (reg) {
    case kInterruptSetup:
        return interrupt_setup;
    case kDmaSetup:
        return dma_setup;
    case kInterruptStatus:
        return uint8_t(revision_ | (interrupt_status & 0x07));
    default: {
        int i = index(reg);
        return i < 0 ? 0x00 : regs_[i];
    }
    }
}

void Mixer::write(uint8_t reg, uint8_t value) {
    if (reg == kReset) {
        reset();
        return;
    }
    int i = index(reg);
    if (i < 0) return;  // 0x80-0x82 are the jumpers and the status; the rest is not there
    regs_[i] = uint8_t(value & kRegisters[i].defined);
    if (reg == kMicAgc) update_agc();
}

void Mixer::update_agc() {
    bool on = !(regs_[index(kMicAgc)] & kAgcOff);
    if (on && !agc_on_) agc_.restart();
    agc_on_ = on;
}

float Mixer::volume_gain(uint8_t reg_value) {
    static const std::array<float, 32> table = [] {
        std::array<float, 32> t{};
        for (int level = 0; level < 32; ++level) t[level] = float(std::pow(10.0, -2.0 * (31 - level) / 20.0));
        return t;
    }();
    return table[reg_value >> 3];
}

float Mixer::step_gain(uint8_t reg_value) {
    static constexpr float table[4] = {1.0f, 1.99526231f, 3.98107171f, 7.94328235f};  // 0, 6, 12, 18 dB
    return table[reg_value >> 6];
}

namespace {
// Rounded to the nearest (ties to even) as lrint does, by the one SSE2
// instruction that lrint's library call ends in: a sample costs no call.
int16_t clip_to_sample(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(_mm_cvtss_si32(_mm_set_ss(v)));
}

// Four at a time, the same samples as clip_to_sample gives one by one: held
// to the range, rounded as the converter rounds, and a NaN (which passes
// neither bound) taken as 0.
__m128i clip_four(__m128 v) {
    const __m128 held = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f));
    return _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(v, v)), _mm_cvtps_epi32(held));
}

// Eight samples of the microphone at one gain, as 16-bit words.
void scale_eight(const float* mic, float gain, int16_t* out) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128i low = clip_four(_mm_mul_ps(_mm_loadu_ps(mic), g));
    const __m128i high = clip_four(_mm_mul_ps(_mm_loadu_ps(mic + 4), g));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(low, high));
}
}  // namespace

void Mixer::record(const float* mic, size_t count, int rate_hz, int16_t* left, int16_t* right) {
    agc_.set_rate(rate_hz);
    const float mic_volume = volume_gain(regs_[index(kMicVolume)]);
    const float left_gain =
        (regs_[index(kInputLeftSwitches)] & kSwitchMic) ? mic_volume * step_gain(regs_[index(kInputGainLeft)]) : 0.0f;
    const float right_gain =
        (regs_[index(kInputRightSwitches)] & kSwitchMic) ? mic_volume * step_gain(regs_[index(kInputGainRight)]) : 0.0f;
    size_t i = 0;
    // Without the AGC each sample is a product alone: eight at a time.
    if (!agc_on_)
        for (; i + 8 <= count; i += 8) {
            scale_eight(mic + i, left_gain, left + i);
            if (right) scale_eight(mic + i, right_gain, right + i);
        }
    for (; i < count; ++i) {
        float m = mic_preamp(mic[i]);
        left[i] = clip_to_sample(m * left_gain);
        if (right) right[i] = clip_to_sample(m * right_gain);
    }
}

void Mixer::play(const int16_t* dac, const float* mic, size_t count, int rate_hz, float* out) {
    const float voice = volume_gain(regs_[index(kVoiceLeft)]);
    const float after = step_gain(regs_[index(kOutputGainLeft)]) * volume_gain(regs_[index(kMasterLeft)]);
    if (mic && (regs_[index(kOutputSwitches)] & kSwitchMic)) {
        agc_.set_rate(rate_hz);
        const float mic_volume = volume_gain(regs_[index(kMicVolume)]);
        for (size_t i = 0; i < count; ++i) out[i] = (dac[i] * voice + mic_preamp(mic[i]) * mic_volume) * after;
    } else {
        const float g = voice * after;
        for (size_t i = 0; i < count; ++i) out[i] = dac[i] * g;
    }
}

}  // namespace pc
