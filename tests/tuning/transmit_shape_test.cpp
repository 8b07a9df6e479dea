// The transmission's shaping on a hard-keyed Hell signal such as the
// program makes: dots of full-scale tone, keyed on and off at their edges.
// Half of them lit at random, which keys far more often than text does.
#include "station/tuning/transmit_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "station/tuning/tuning.h"
#include "tuning/occupied_band.h"

namespace {

constexpr int kRate = 21446;               // the program's transmit rate
constexpr double kDotSeconds = 175.0 / kRate;  // one of the program's pixels
constexpr float kFullScale = 32767;

// Two seconds of dots lit at random (half of them), the tone running on
// under the keying, between a tenth of a second of silence on either side.
std::vector<float> hard_keyed(double tone_hz) {
    std::vector<float> s(size_t(2.2 * kRate));
    uint32_t noise = 12345;
    bool lit = false;
    for (size_t i = size_t(0.1 * kRate); i < size_t(2.1 * kRate); ++i) {
        const double t = double(i) / kRate;
        if (size_t(t / kDotSeconds) != size_t((t - 1.0 / kRate) / kDotSeconds)) {
            noise = noise * 1664525u + 1013904223u;
            lit = (noise >> 31) != 0;
        }
        if (lit) s[i] = float(kFullScale * std::sin(2 * M_PI * tone_hz * t));
    }
    return s;
}

std::vector<float> shaped(std::vector<float> s, double tone_hz, size_t block = 300) {
    host::TransmitShape shape(tone_hz, kRate);
    for (size_t at = 0; at < s.size(); at += block) shape.process(&s[at], std::min(block, s.size() - at));
    return s;
}

TEST(TransmitShape, KeepsTheHardKeyedSignalNarrowAroundTheTone) {
    for (double tone_hz : {host::Tuning::kReceiverToneHz, 1500.0}) {
        SCOPED_TRACE(tone_hz);
        const std::vector<float> raw = hard_keyed(tone_hz);
        const auto before = tuning_test::occupied_band(raw, kRate, tone_hz);
        const auto after = tuning_test::occupied_band(shaped(raw, tone_hz), kRate, tone_hz);
        std::printf("tone %.1f Hz: 99%% width %.0f -> %.0f Hz, beyond 1 kHz %.1f -> %.1f dB\n", tone_hz,
                    before.width_hz, after.width_hz, before.beyond_khz_db, after.beyond_khz_db);
        EXPECT_GT(before.width_hz, 700);  // the test signal is as wide as the program's
        EXPECT_LE(after.width_hz, 400);
        EXPECT_LE(after.beyond_khz_db, -60);
    }
}

// What the push-to-talk's tail and the device's drain rely on: the shaped
// signal is late by the filter's delay alone, stays within full scale, and
// is silent again one filter's length after the last dot, so the silence
// that ends every transmission carries all of it out.
TEST(TransmitShape, IsLateByItsDelayWithinFullScaleAndDoneWithinItsLength) {
    const double tone_hz = host::Tuning::kReceiverToneHz;
    const std::vector<float> raw = hard_keyed(tone_hz);
    const std::vector<float> out = shaped(raw, tone_hz);
    host::TransmitShape shape(tone_hz, kRate);
    EXPECT_LT(double(shape.delay_samples()) / kRate, 0.005) << "a few milliseconds";

    float peak = 0;
    for (float s : out) peak = std::max(peak, std::abs(s));
    EXPECT_LE(peak, kFullScale * 1.001f);
    EXPECT_GT(peak, kFullScale * 0.98f) << "a run of lit dots comes out at its own level";

    size_t last_raw = 0, last_out = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != 0) last_raw = i;
        if (std::abs(out[i]) > 1) last_out = i;
    }
    EXPECT_LT(last_out, last_raw + shape.length());

    // Late by the delay alone: the shaped signal matches the raw one best
    // moved on by delay_samples.
    auto match = [&](size_t lag) {
        double sum = 0;
        for (size_t i = 0; i + lag < out.size(); ++i) sum += double(raw[i]) * out[i + lag];
        return sum;
    };
    size_t best = 0;
    for (size_t lag = 1; lag < shape.length(); ++lag)
        if (match(lag) > match(best)) best = lag;
    EXPECT_EQ(best, shape.delay_samples());
}

}  // namespace
