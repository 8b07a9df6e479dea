/*
 * Builds a Hann window and an FFTW plan once, then reuses both for every frame.
 */
#include "station/tuning/windowed_fft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

#include "host/fftw_planner.h"

namespace host {

namespace {
size_t power_of_two_at_least(double n) {
    size_t p = 256;
    while (double(p) < n) p <<= 1;
    return p;
}
}  // namespace

WindowedFft::WindowedFft(int rate_hz, double bin_hz) {
    // At 8000 Hz and 4 Hz bins, 2000 samples round up to 2048.
    const size_t size = power_of_two_at_least(rate_hz / bin_hz);
    bin_hz_ = double(rate_hz) / double(size);
    window_.resize(size);
    for (size_t i = 0; i < size; ++i) window_[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(size)));
    in_.assign(size, 0);
    out_.assign(size / 2 + 1, 0);
    // FFTW's planner is not thread-safe, so making and destroying plans take this lock; executing
    // one needs none.
    std::lock_guard lock(fftw_planner());
    // The plan keeps both buffers' addresses, so neither vector may reallocate while it lives.
    plan_ = fftwf_plan_dft_r2c_1d(int(size), in_.data(), reinterpret_cast<fftwf_complex*>(out_.data()), FFTW_ESTIMATE);
}

WindowedFft::~WindowedFft() {
    std::lock_guard lock(fftw_planner());
    if (plan_) fftwf_destroy_plan(plan_);
}

const std::complex<float>* WindowedFft::transform(const float* frame) {
    for (size_t i = 0; i < in_.size(); ++i) in_[i] = frame[i] * window_[i];
    fftwf_execute(plan_);
    return out_.data();
}

}  // namespace host
