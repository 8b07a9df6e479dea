#include "station/tuning/band_shift.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "station/tuning/transmit_shape.h"

namespace host {

namespace {

// The sums' lengths, in samples: their variances add up to the
// Gaussian's (a moving average of L samples has (L * L - 1) / 12), some of
// them one longer than the rest so that the total comes nearest.
template <size_t N>
std::array<size_t, N> lengths_for(int rate_hz) {
    const double wanted = std::pow(TransmitShape::kDeviationSeconds * rate_hz, 2);
    const size_t low = std::max<size_t>(1, size_t(std::sqrt(12 * wanted / N + 1)));
    std::array<size_t, N> lengths;
    lengths.fill(low);
    double variance = N * double(low * low - 1) / 12;
    for (size_t i = N; i-- > 0;) {
        const double longer = variance + double(2 * low + 1) / 12;
        if (std::abs(longer - wanted) >= std::abs(variance - wanted)) break;
        lengths[i] = low + 1;
        variance = longer;
    }
    return lengths;
}

std::complex<double> turn(double hz, int rate_hz) { return std::polar(1.0, 2 * M_PI * hz / rate_hz); }

}  // namespace

BandShift::BandShift(double from_hz, double to_hz, int rate_hz) : from_hz_(from_hz), rate_hz_(rate_hz) {
    if (rate_hz <= 0 || rate_hz > kMostRateHz)
        throw std::invalid_argument("a band shift at " + std::to_string(rate_hz) + " Hz");
    down_step_ = std::conj(turn(from_hz, rate_hz));
    up_step_ = turn(to_hz, rate_hz);
    lengths_ = lengths_for<kSums>(rate_hz);
    double product = 1;
    for (size_t length : lengths_) product *= double(length);
    // The tone mixed down is half at 0 Hz and half at twice the tone, which
    // the low-pass stops: twice what passes is the tone's own level.
    gain_ = 2 / product;
}

double BandShift::delay_samples() const {
    double delay = 0;
    for (size_t length : lengths_) delay += double(length - 1) / 2;
    return delay;
}

void BandShift::set_from(double from_hz) {
    from_hz_ = from_hz;
    down_step_ = std::conj(turn(from_hz, rate_hz_));
}

void BandShift::process(float* samples, size_t n) {
    // Written out in real and imaginary parts: std::complex's product
    // checks for infinities at every call. The sums, their lengths and the
    // count are held in locals for the loop: as members, every ring's
    // store could be a store to them, and each sum went to memory and back
    // at every sample.
    double dr = down_.real(), di = down_.imag(), ur = up_.real(), ui = up_.imag();
    const double dsr = down_step_.real(), dsi = down_step_.imag(), usr = up_step_.real(), usi = up_step_.imag();
    const double gain = gain_;
    std::array<Pair, kSums> sums = sums_;
    const std::array<size_t, kSums> lengths = lengths_;
    size_t at = at_;
    for (size_t i = 0; i < n; ++i, ++at) {
        Pair v = Pair{dr, di} * double(samples[i]);
        const size_t in = at % kRing;
#pragma GCC unroll 6
        for (size_t k = 0; k < kSums; ++k) {
            std::array<Pair, kRing>& ring = rings_[k];
            const Pair old = ring[(at - lengths[k]) % kRing];
            ring[in] = v;
            sums[k] += v - old;
            v = sums[k];
        }
        const double vr = v[0], vi = v[1];
        samples[i] = float((vr * ur - vi * ui) * gain);
        const double d = dr * dsr - di * dsi;
        di = dr * dsi + di * dsr;
        dr = d;
        const double u = ur * usr - ui * usi;
        ui = ur * usi + ui * usr;
        ur = u;
    }
    sums_ = sums;
    at_ = at;
    // The oscillators kept on the unit circle, which their rounding leaves
    // by a little each turn.
    const double down = std::hypot(dr, di), up = std::hypot(ur, ui);
    down_ = {dr / down, di / down};
    up_ = {ur / up, ui / up};
}

}  // namespace host
