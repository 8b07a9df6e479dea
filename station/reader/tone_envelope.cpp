#include "station/reader/tone_envelope.h"

#include <cmath>
#include <numbers>

namespace host {

ToneEnvelope::ToneEnvelope(double rate_hz, double tone_hz)
    : step_(std::polar(1.0, -2 * std::numbers::pi * tone_hz / rate_hz)) {}

void ToneEnvelope::feed(const float* samples, size_t n, std::vector<float>& out) {
    samples_ += n;
    for (size_t k = 0; k < n; ++k) {
        const double s = samples[k];
        i_ += s * osc_.real();
        q_ += s * osc_.imag();
        osc_ *= step_;
        if (++count_ < kStepSamples) continue;
        count_ = 0;
        // The oscillator kept on the unit circle.
        osc_ /= std::abs(osc_);
        ring_i_[ring_at_] = i_;
        ring_q_[ring_at_] = q_;
        ring_at_ = (ring_at_ + 1) % kWindowSteps;
        i_ = q_ = 0;
        double wi = 0, wq = 0;
        for (int j = 0; j < kWindowSteps; ++j) {
            wi += ring_i_[j];
            wq += ring_q_[j];
        }
        out.push_back(float(std::sqrt(wi * wi + wq * wq) * (2.0 / (kStepSamples * kWindowSteps))));
    }
}

}  // namespace host
