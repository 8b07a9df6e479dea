#pragma once
// A single-sideband frequency shift of a real signal: every component at f
// comes out at f + shift. The signal is made analytic by a Hilbert filter,
// turned by a complex oscillator and its real part taken, so the mirror
// image that a plain mixer would make stays far below the noise.
//
// A shift down would turn what lies below the shift's size through 0 Hz
// and back up, mirrored (a signal at 420 Hz, shifted down by 1382 Hz, would
// come out at 962 Hz, in the receiver's band). Before a shift down of more
// than kGuardFromHz a high-pass takes that out first: a Butterworth of
// kGuardOrder whose corner is kTransitionHz under the shift's size, so that
// only what comes out below kTransitionHz (where the Hilbert filter's own
// transition band lies) is let through mirrored; what would land in a
// Hell receiver's band around 857.84 Hz is 30 dB down or more at its lower
// edge (600 Hz) and 45 dB or more around its middle, and what comes out as
// high again as the corner passes within a few tenths of a per cent.
//
// The oscillator's phase runs on across calls, so a signal handed over in
// blocks of any size comes out the same as in one piece.
#include <cstddef>

struct firhilbf_s;
struct iirfilt_rrrf_s;
struct nco_crcf_s;

namespace host {

class ToneShift {
public:
    // The Hilbert filter's transition bands (near 0 Hz and near half the
    // rate) are this wide: the shift is clean from here up to this far
    // below half the rate.
    static constexpr double kTransitionHz = 200.0;
    static constexpr float kStopbandDb = 80.0f;
    // Shifts down by less land nothing they fold more than this far up.
    static constexpr double kGuardFromHz = 2 * kTransitionHz;
    static constexpr unsigned kGuardOrder = 10;

    ToneShift(double shift_hz, int rate_hz);
    ~ToneShift();
    ToneShift(const ToneShift&) = delete;
    ToneShift& operator=(const ToneShift&) = delete;

    double shift_hz() const { return shift_hz_; }
    int rate_hz() const { return rate_hz_; }
    // What the shift adds to the signal's way, in samples.
    unsigned delay_samples() const { return 2 * semi_length_ + 1; }

    // A new shift from the next sample on, the oscillator's phase going on
    // (the guard against folding is made anew for a new shift down).
    void set_shift(double shift_hz);
    bool guarded() const { return guard_ != nullptr; }

    // In place; samples in any scale.
    void process(float* samples, size_t n);

private:
    double shift_hz_;
    int rate_hz_;
    unsigned semi_length_;
    ::firhilbf_s* hilbert_ = nullptr;
    ::iirfilt_rrrf_s* guard_ = nullptr;  // only while shifting down
    ::nco_crcf_s* oscillator_ = nullptr;
};

}  // namespace host
