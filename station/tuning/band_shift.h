#pragma once
// The band around one tone, moved to another: what a skimmer's receiver
// hears of its own signal. The audio is mixed down so that the tone sits at
// 0 Hz, low-passed, and mixed back up to the new tone, its real part taken.
// What was near the tone comes out near the new tone; what was far from it
// comes out far below the noise; nothing folds, since no component is ever
// shifted through 0 Hz on a real signal.
//
// The low-pass is the transmitter's Gaussian (TransmitShape's, some 160 Hz
// either side): linear in phase, no overshoot, no ringing into the next
// dot. It is made of six running sums (moving averages) one after the
// other, whose impulse response is within a few per cent of the Gaussian's:
// at the card's rate, within 0.6 dB of its spectrum out to 250 Hz from the
// tone, and at least 78 dB down from 600 Hz on. That is a few additions a
// sample, where the
// Gaussian's taps, a Hilbert filter and an oscillator cost some 170
// multiplications (a skimmed receiver spent more than half its time on
// them, and now under a tenth).
//
// The oscillators' phases and the sums run on across calls: a signal handed
// over in blocks of any size comes out the same as in one piece.
#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace host {

class BandShift {
public:
    // The band around `from_hz` comes out around `to_hz`.
    BandShift(double from_hz, double to_hz, int rate_hz);

    double from_hz() const { return from_hz_; }
    int rate_hz() const { return rate_hz_; }
    // What the low-pass adds to the signal's way, in samples.
    double delay_samples() const;

    // A new tone to take the band from, from the next sample on, the
    // oscillators' phases going on.
    void set_from(double from_hz);

    // In place; samples in any scale.
    void process(float* samples, size_t n);

private:
    // One running sum: the average of the last `length` values.
    struct Slot {
        double re = 0, im = 0;
    };
    struct Average {
        std::vector<Slot> ring;
        size_t at = 0;
        double sum_re = 0, sum_im = 0;
    };

    double from_hz_;
    int rate_hz_;
    std::complex<double> down_ = 1, down_step_ = 1;  // e^-i from, sample by sample
    std::complex<double> up_ = 1, up_step_ = 1;      // e^+i to
    static constexpr size_t kSums = 6;
    std::array<Average, kSums> averages_;
    double gain_ = 1;  // the sums' lengths, and the half of the tone's power the mix leaves out
};

}  // namespace host
