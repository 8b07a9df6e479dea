#include "station/tuning/transmit_shape.h"

#include <complex>
// liquid's complex type is C99's; in C++ it is std::complex<float>.
#include <liquid/liquid.h>

#include <cmath>

namespace host {

namespace {
// An odd length, so that the filter has a middle tap and a whole sample of
// delay.
size_t length_for(int rate_hz) {
    const double half = TransmitShape::kKeptDeviations * TransmitShape::kDeviationSeconds * rate_hz;
    return 2 * size_t(std::ceil(half)) + 1;
}
}  // namespace

TransmitShape::TransmitShape(double tone_hz, int rate_hz)
    : tone_hz_(tone_hz), rate_hz_(rate_hz), taps_(length_for(rate_hz)) {
    design();
    filter_ = firfilt_rrrf_create(taps_.data(), unsigned(taps_.size()));
}

TransmitShape::~TransmitShape() {
    if (filter_) firfilt_rrrf_destroy(filter_);
}

// The Gaussian, turned up to the tone by a cosine about the middle tap and
// scaled so that a steady tone passes at its own level.
void TransmitShape::design() {
    const double middle = double(taps_.size() / 2);
    const double deviation = kDeviationSeconds * rate_hz_;
    const double turn = 2 * M_PI * tone_hz_ / rate_hz_;
    std::complex<double> gain = 0;
    for (size_t i = 0; i < taps_.size(); ++i) {
        const double t = double(i) - middle;
        const double tap = std::exp(-0.5 * t * t / (deviation * deviation)) * std::cos(turn * t);
        taps_[i] = float(tap);
        gain += tap * std::polar(1.0, -turn * t);
    }
    const double scale = 1.0 / std::abs(gain);
    for (float& tap : taps_) tap = float(tap * scale);
}

void TransmitShape::set_tone(double tone_hz) {
    if (tone_hz == tone_hz_) return;
    tone_hz_ = tone_hz;
    design();
    // Of the same length, the filter keeps the samples it holds.
    filter_ = firfilt_rrrf_recreate(filter_, taps_.data(), unsigned(taps_.size()));
}

void TransmitShape::process(float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        firfilt_rrrf_push(filter_, samples[i]);
        firfilt_rrrf_execute(filter_, &samples[i]);
    }
}

}  // namespace host
