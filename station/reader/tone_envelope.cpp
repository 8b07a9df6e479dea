#include "station/reader/tone_envelope.h"

#include <xmmintrin.h>

#include <cmath>
#include <numbers>

namespace host {

ToneEnvelope::ToneEnvelope(double rate_hz, double tone_hz) {
    const double w = -2 * std::numbers::pi * tone_hz / rate_hz;
    for (int k = 0; k < kStepSamples; ++k) {
        wave_i_[k] = float(std::cos(w * k));
        wave_q_[k] = float(std::sin(w * k));
    }
    turn_ = std::polar(1.0, w * kStepSamples);
}

// One step: the samples mixed with the oscillator from the step's phase
// (the sum against a fixed wave, turned by where the oscillator stands).
void ToneEnvelope::step(const float* block) {
    static_assert(kStepSamples == 8);
    // Summed in order, written out (the compiler leaves the loop a loop).
    float si = block[0] * wave_i_[0], sq = block[0] * wave_q_[0];
    si += block[1] * wave_i_[1];
    sq += block[1] * wave_q_[1];
    si += block[2] * wave_i_[2];
    sq += block[2] * wave_q_[2];
    si += block[3] * wave_i_[3];
    sq += block[3] * wave_q_[3];
    si += block[4] * wave_i_[4];
    sq += block[4] * wave_q_[4];
    si += block[5] * wave_i_[5];
    sq += block[5] * wave_q_[5];
    si += block[6] * wave_i_[6];
    sq += block[6] * wave_q_[6];
    si += block[7] * wave_i_[7];
    sq += block[7] * wave_q_[7];
    turn(si, sq);
}

void ToneEnvelope::turn(float si, float sq) {
    // Products of finite values written out: the library's also looks
    // for infinities at every step.
    const double oi = osc_.real(), oq = osc_.imag();
    const std::complex<double> v(double(si) * oi - double(sq) * oq, double(si) * oq + double(sq) * oi);
    const double ti = turn_.real(), tq = turn_.imag();
    osc_ = {oi * ti - oq * tq, oi * tq + oq * ti};
    // Kept on the unit circle, which rounding leaves only slowly.
    if (++turns_ % 256 == 0) osc_ /= std::abs(osc_);
    ring_i_[ring_at_] = v.real();
    ring_q_[ring_at_] = v.imag();
    static_assert((kWindowSteps & (kWindowSteps - 1)) == 0);
    ring_at_ = (ring_at_ + 1) & (kWindowSteps - 1);
}

void ToneEnvelope::feed(const float* samples, size_t n, std::vector<float>& out) {
    samples_ += n;
    // A value for each step this completes, written in place.
    const size_t from = out.size();
    out.resize(from + (size_t(count_) + n) / kStepSamples);
    float* to = out.data() + from;
    auto emit = [&] {
        double wi = 0, wq = 0;
        for (int j = 0; j < kWindowSteps; ++j) {
            wi += ring_i_[j];
            wq += ring_q_[j];
        }
        *to++ = float(std::sqrt(wi * wi + wq * wq) * (2.0 / (kStepSamples * kWindowSteps)));
    };
    size_t k = 0;
    // A step begun in the last call is completed first.
    while (count_ > 0 && k < n) {
        held_[count_++] = samples[k++];
        if (count_ == kStepSamples) {
            count_ = 0;
            step(held_);
            emit();
        }
    }
    // Four steps mixed at once, a step to a lane, each summed in the same
    // order as step() sums it.
    const __m128 wi0 = _mm_set1_ps(wave_i_[0]), wq0 = _mm_set1_ps(wave_q_[0]);
    for (; k + 4 * kStepSamples <= n; k += 4 * kStepSamples) {
        const float* b = samples + k;
        __m128 lo0 = _mm_loadu_ps(b), lo1 = _mm_loadu_ps(b + 8), lo2 = _mm_loadu_ps(b + 16), lo3 = _mm_loadu_ps(b + 24);
        __m128 hi0 = _mm_loadu_ps(b + 4), hi1 = _mm_loadu_ps(b + 12), hi2 = _mm_loadu_ps(b + 20), hi3 = _mm_loadu_ps(b + 28);
        _MM_TRANSPOSE4_PS(lo0, lo1, lo2, lo3);
        _MM_TRANSPOSE4_PS(hi0, hi1, hi2, hi3);
        const __m128 at[kStepSamples] = {lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3};
        __m128 si = _mm_mul_ps(at[0], wi0), sq = _mm_mul_ps(at[0], wq0);
        for (int j = 1; j < kStepSamples; ++j) {
            si = _mm_add_ps(si, _mm_mul_ps(at[j], _mm_set1_ps(wave_i_[j])));
            sq = _mm_add_ps(sq, _mm_mul_ps(at[j], _mm_set1_ps(wave_q_[j])));
        }
        alignas(16) float mixed_i[4], mixed_q[4];
        _mm_store_ps(mixed_i, si);
        _mm_store_ps(mixed_q, sq);
        for (int lane = 0; lane < 4; ++lane) {
            turn(mixed_i[lane], mixed_q[lane]);
            emit();
        }
    }
    for (; k + kStepSamples <= n; k += kStepSamples) {
        step(samples + k);
        emit();
    }
    while (k < n) held_[count_++] = samples[k++];
}

}  // namespace host
