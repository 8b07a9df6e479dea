// A skimmed receiver's band: the band around one tone moved to another.
// Steady tones go in; what comes out is measured at the frequency each
// should land on (its own offset from the band's tone, added to the new
// tone) and, for the fold a plain shift would make, where it would fold.
#include "station/tuning/band_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "station/tuning/transmit_shape.h"
#include "station/tuning/tuning.h"

namespace {

constexpr int kRate = 7844;  // the card's receive rate
constexpr double kTo = host::Tuning::kReceiverToneHz;

std::vector<float> tone(double hz, double seconds = 2.0, float amplitude = 10000) {
    std::vector<float> s(size_t(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / kRate));
    return s;
}

std::vector<float> moved(std::vector<float> s, double from_hz, size_t block = 100) {
    host::BandShift band(from_hz, kTo, kRate);
    for (size_t at = 0; at < s.size(); at += block) band.process(&s[at], std::min(block, s.size() - at));
    return s;
}

// The amplitude of the component at `hz` in the second half (the filter
// long settled), by correlation.
double amplitude_at(const std::vector<float>& s, double hz) {
    std::complex<double> sum = 0;
    const size_t from = s.size() / 2;
    for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * std::polar(1.0, -2 * M_PI * hz * double(i) / kRate);
    return 2 * std::abs(sum) / double(s.size() - from);
}

double db(double ratio) { return 20 * std::log10(ratio); }

TEST(BandShift, TheBandsToneComesOutAtTheNewToneAtItsOwnLevel) {
    for (double from : {300.0, 1200.0, 2700.0}) {
        SCOPED_TRACE(from);
        const std::vector<float> out = moved(tone(from), from);
        EXPECT_NEAR(db(amplitude_at(out, kTo) / 10000), 0, 0.1);
        // Nothing but that tone: the whole signal's power is its.
        double power = 0;
        for (size_t i = out.size() / 2; i < out.size(); ++i) power += double(out[i]) * out[i];
        power /= double(out.size() - out.size() / 2);
        EXPECT_NEAR(db(std::sqrt(2 * power) / 10000), 0, 0.1);
    }
}

// The band is the transmitter's Gaussian: a tone this far off the band's
// tone comes out at its offset from the new tone, as much weaker as the
// Gaussian's spectrum says; far off, nothing comes through (600 Hz off and
// more, 78 dB down at least), and a tone
// that a plain shift would fold through 0 Hz does not fold.
TEST(BandShift, TheBandIsTheTransmittersGaussianAndNothingFolds) {
    const double from = 2200;
    const double sigma_hz = 1 / (2 * M_PI * host::TransmitShape::kDeviationSeconds);
    for (double offset : {-150.0, -80.0, 80.0, 150.0, 250.0}) {
        SCOPED_TRACE(offset);
        const std::vector<float> out = moved(tone(from + offset), from);
        const double gaussian_db = db(std::exp(-0.5 * offset * offset / (sigma_hz * sigma_hz)));
        EXPECT_NEAR(db(amplitude_at(out, kTo + offset) / 10000), gaussian_db, 1.5);
    }
    // 1800 Hz below the band: a plain shift by -1342 Hz would put it at
    // |400 - 1342| = 942 Hz, in the receiver's band.
    for (double far : {400.0, 1300.0, 1600.0, 2850.0, 3000.0}) {
        SCOPED_TRACE(far);
        const std::vector<float> out = moved(tone(far), from);
        double power = 0;
        for (size_t i = out.size() / 2; i < out.size(); ++i) power += double(out[i]) * out[i];
        power /= double(out.size() - out.size() / 2);
        EXPECT_LT(db(std::sqrt(2 * power) / 10000), -75);
    }
}

TEST(BandShift, TheBlockSizeChangesNothingAndARetuneGoesOnSmoothly) {
    const std::vector<float> in = tone(1000, 1.0);
    const std::vector<float> a = moved(in, 1000, 1), b = moved(in, 1000, 4096);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(a[i], b[i]) << i;
    // Retuned by a few hertz as a signal drifts: the output has no step
    // larger than its own sample-to-sample change.
    host::BandShift band(1000, kTo, kRate);
    std::vector<float> s = tone(1003, 1.0);
    band.process(s.data(), s.size() / 2);
    band.set_from(1003);
    band.process(s.data() + s.size() / 2, s.size() - s.size() / 2);
    const double most_step = 2 * M_PI * kTo / kRate * 10000 * 1.1;
    for (size_t i = s.size() / 2 - 50; i < s.size() / 2 + 50; ++i)
        EXPECT_LT(std::abs(s[i] - s[i - 1]), most_step) << i;
}

}  // namespace
