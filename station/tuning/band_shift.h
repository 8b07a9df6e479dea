#pragma once
// The band around one tone, moved to another: what a skimmer's receiver
// hears of its own signal. The audio is mixed down so that the tone sits at
// 0 Hz, low-passed, and mixed back up to the new tone, its real part taken.
// What was near the tone comes out near the new tone; what was far from it
// (all that could fold back through 0 Hz into the receiver's band) the
// low-pass has taken out.
//
// The low-pass is the transmitter's Gaussian (TransmitShape's, some 160 Hz
// either side): linear in phase, no overshoot, no ringing into the next
// dot. It is made of six running sums (moving averages) one after the
// other, whose impulse response is within a few per cent of the Gaussian's:
// at the card's rate, within 0.6 dB of its spectrum out to 250 Hz from the
// tone, and at least 78 dB down from 600 Hz on. That is some thirty
// additions a sample (about 6 ns), where the Gaussian band-pass, a Hilbert
// filter and an oscillator took some 170 multiplications (over 90 ns, more
// than half of a skimmed receiver's time).
//
// The oscillators' phases and the sums run on across calls: a signal handed
// over in blocks of any size comes out the same as in one piece.
#include <array>
#include <complex>
#include <cstddef>

namespace host {

class BandShift {
public:
    // The band around `from_hz` comes out around `to_hz`, at rates up to
    // kMostRateHz (std::invalid_argument beyond).
    static constexpr int kMostRateHz = 16000;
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
    // The running sums, each over the last lengths_[k] values of its
    // input. Every input is kept in a ring of its own, longer than any sum
    // at the rates a card takes (11 and 12 samples at its receive rate),
    // all of them turned together by one count.
    static constexpr size_t kSums = 6;
    static constexpr size_t kRing = 32;  // a power of two
    // A complex value as a pair of doubles that one instruction adds.
    using Pair = double __attribute__((vector_size(16)));
    std::array<size_t, kSums> lengths_{};
    std::array<std::array<Pair, kRing>, kSums> rings_{};
    std::array<Pair, kSums> sums_{};
    size_t at_ = 0;

    double from_hz_;
    int rate_hz_;
    std::complex<double> down_ = 1, down_step_ = 1;  // e^-i from, sample by sample
    std::complex<double> up_ = 1, up_step_ = 1;      // e^+i to
    double gain_ = 1;  // the sums' lengths, and the half of the tone's power the mix leaves out
};

}  // namespace host
