#pragma once
// A single-sideband frequency shift of a real signal: every component at f
// comes out at f + shift. The signal is made analytic by a Hilbert filter,
// turned by a complex oscillator and its real part taken, so the mirror
// image that a plain mixer would make stays far below the noise.
//
// The oscillator's phase runs on across calls, so a signal handed over in
// blocks of any size comes out the same as in one piece.
#include <cstddef>

struct firhilbf_s;
struct nco_crcf_s;

namespace host {

class ToneShift {
public:
    // The Hilbert filter's transition bands (near 0 Hz and near half the
    // rate) are this wide: the shift is clean from here up to this far
    // below half the rate.
    static constexpr double kTransitionHz = 200.0;
    static constexpr float kStopbandDb = 80.0f;

    ToneShift(double shift_hz, int rate_hz);
    ~ToneShift();
    ToneShift(const ToneShift&) = delete;
    ToneShift& operator=(const ToneShift&) = delete;

    double shift_hz() const { return shift_hz_; }
    int rate_hz() const { return rate_hz_; }
    // What the shift adds to the signal's way, in samples.
    unsigned delay_samples() const { return 2 * semi_length_ + 1; }

    // A new shift from the next sample on, the oscillator's phase going on.
    void set_shift(double shift_hz);

    // In place; samples in any scale.
    void process(float* samples, size_t n);

private:
    double shift_hz_;
    int rate_hz_;
    unsigned semi_length_;
    ::firhilbf_s* hilbert_ = nullptr;
    ::nco_crcf_s* oscillator_ = nullptr;
};

}  // namespace host
