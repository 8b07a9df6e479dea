// The receive band-pass filter: its response computed from the taps, and the
// pixel values that the filter and detector make of steady tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "receive/receive.h"

namespace {

constexpr double kFilterRateHz = 3922;  // 7844 Hz captured, every second sample

double gain_at(double f_hz) {
    std::complex<double> sum = 0;
    for (int k = 0; k < 100; k++) sum += double(h2[k]) * std::polar(1.0, -2 * std::numbers::pi * f_hz * k / kFilterRateHz);
    return std::abs(sum);
}

TEST(Filter, ResponseMeetsItsBands) {
    struct Region {
        double f_lo_hz, f_hi_hz, min_gain, max_gain;
    };
    const Region regions[] = {
        // Pass band, 1 +- 0.005 as designed; the taps as rounded to six
        // decimals dip to 0.99496 at 800 Hz, so the bound allows 0.0051.
        {800, 950, 0.9949, 1.0051},
        {0, 700, 0, 0.0055},           // lower stop band, 45 dB down
        {1050, 1961, 0, 0.0055},       // upper stop band up to half the rate
        {857.8, 857.8, 0.9995, 1.0005},  // the transmit tone reads 1.000
        {763, 763, 0.68, 0.73},        // the -3 dB points
        {987, 987, 0.68, 0.73},
    };
    for (const Region& r : regions) {
        for (double f = r.f_lo_hz; f <= r.f_hi_hz; f += 0.5) {
            double gain = gain_at(f);
            ASSERT_GE(gain, r.min_gain) << f << " Hz in " << r.f_lo_hz << "-" << r.f_hi_hz;
            ASSERT_LE(gain, r.max_gain) << f << " Hz in " << r.f_lo_hz << "-" << r.f_hi_hz;
        }
    }
}

TEST(Filter, TapsMirrorExceptOnePair) {
    for (int k = 0; k < 50; k++) {
        if (k == 13) continue;
        EXPECT_EQ(h2[k], h2[99 - k]) << k;
    }
    EXPECT_EQ(h2[13], 0.003488f);
    EXPECT_EQ(h2[86], 0.003448f);
}

// Pixel values, each the sum of 16 magnitudes / 4096, of a steady tone once
// the delay line is full of it.
std::vector<int> pixels_of(double f_hz, double amplitude, int count) {
    std::fill(std::begin(zz2), std::end(zz2), 0.0f);
    std::vector<int> pixels;
    int32_t store = 0;
    for (int n = 0; int(pixels.size()) < count; n++) {
        int s = int(std::lround(amplitude * std::sin(2 * std::numbers::pi * f_hz * n / kFilterRateHz)));
        int32_t m = hellfilter(s);
        if (n < 112) continue;  // the filter's length, rounded up to whole pixels
        store += m;
        if ((n + 1) % 16 == 0) {
            pixels.push_back(store / 4096);
            store = 0;
        }
    }
    return pixels;
}

TEST(Filter, SteadyTonesGiveTheirPixelValues) {
    struct Case {
        double f_hz, amplitude;
        int lo, hi;
    };
    const Case cases[] = {
        {857.8, 32767, 81, 81},
        {857.8, 4000, 9, 9},
        {857.8, 1000, 2, 2},
        {600, 32767, 0, 0},
        {700, 32767, 0, 0},
        {1100, 32767, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> p = pixels_of(c.f_hz, c.amplitude, 200);
        auto [lo, hi] = std::minmax_element(p.begin(), p.end());
        EXPECT_EQ(*lo, c.lo) << c.f_hz << " Hz, amplitude " << c.amplitude;
        EXPECT_EQ(*hi, c.hi) << c.f_hz << " Hz, amplitude " << c.amplitude;
    }
}

TEST(Filter, DelayLineShiftsOnePlacePerSample) {
    std::fill(std::begin(zz2), std::end(zz2), 0.0f);
    // An impulse walks through the taps: the output is h2[k], k samples on.
    EXPECT_EQ(hellfilter(10000), int32_t(std::fabs(10000 * h2[0])));
    for (int k = 1; k < 100; k++) ASSERT_EQ(hellfilter(0), int32_t(std::fabs(10000 * h2[k]))) << k;
    EXPECT_EQ(hellfilter(0), 0);
}

}  // namespace
