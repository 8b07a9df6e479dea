#include "station/tuning/tone_shift.h"

#include <complex>
// liquid's complex type is C99's; in C++ it is std::complex<float>.
#include <liquid/liquid.h>

#include <cmath>

namespace host {

namespace {
// Filter semi-length for a half-band Hilbert filter whose transition band
// is `transition_hz` wide at `rate_hz` with `stopband_db` (Kaiser's rule for
// the length of a windowed filter, halved and rounded up).
unsigned semi_length_for(int rate_hz, double transition_hz, double stopband_db) {
    const double width = 2.0 * transition_hz / rate_hz;  // as a fraction of half the rate
    const double taps = (stopband_db - 7.95) / (14.36 * width / 2.0);
    return unsigned(std::ceil(taps / 4.0)) + 1;
}
}  // namespace

ToneShift::ToneShift(double shift_hz, int rate_hz)
    : shift_hz_(shift_hz),
      rate_hz_(rate_hz),
      semi_length_(semi_length_for(rate_hz, kTransitionHz, kStopbandDb)) {
    hilbert_ = firhilbf_create(semi_length_, kStopbandDb);
    oscillator_ = nco_crcf_create(LIQUID_VCO);
    set_shift(shift_hz);
}

void ToneShift::set_shift(double shift_hz) {
    shift_hz_ = shift_hz;
    nco_crcf_set_frequency(oscillator_, float(2.0 * M_PI * shift_hz / rate_hz_));
    if (guard_) iirfilt_rrrf_destroy(guard_);
    guard_ = nullptr;
    const double corner = (-shift_hz - kTransitionHz) / rate_hz_;  // as a fraction of the rate
    if (-shift_hz > kGuardFromHz && corner < 0.45)
        guard_ = iirfilt_rrrf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_HIGHPASS, LIQUID_IIRDES_SOS,
                                               kGuardOrder, float(corner), 0.0f, 1.0f, 60.0f);
}

ToneShift::~ToneShift() {
    if (hilbert_) firhilbf_destroy(hilbert_);
    if (oscillator_) nco_crcf_destroy(oscillator_);
    if (guard_) iirfilt_rrrf_destroy(guard_);
}

void ToneShift::process(float* samples, size_t n) {
    if (guard_) iirfilt_rrrf_execute_block(guard_, samples, unsigned(n), samples);
    for (size_t i = 0; i < n; ++i) {
        std::complex<float> analytic, turned;
        firhilbf_r2c_execute(hilbert_, samples[i], &analytic);
        nco_crcf_mix_up(oscillator_, analytic, &turned);
        nco_crcf_step(oscillator_);
        samples[i] = turned.real();
    }
}

}  // namespace host
