// The receive band-pass filter: its response computed from the taps, and the
// pixel values that the filter and detector make of steady tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "support/program_machine.h"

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

// The lanes against hellfilter, one sample at a time. Random 16-bit samples
// whose loudness changes every few pixels, so that the outputs range from a
// few units to the full scale and any other rounding would move some
// truncated magnitude.
class RandomSamples {
public:
    int next() {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        if (++count_ % 80 == 0) shift_ = int(state_ >> 60);  // 0..15
        int s = int(int16_t(state_ >> 40));
        return s >> (shift_ & 15);
    }

private:
    uint64_t state_ = 20260101;
    uint64_t count_ = 0;
    int shift_ = 0;
};

using DelayLine = std::array<float, 100>;

DelayLine delay_line() {
    DelayLine d;
    std::memcpy(d.data(), zz2, sizeof zz2);
    return d;
}

bool same_bits(const DelayLine& a, const DelayLine& b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

TEST(FilterLanes, EveryPixelAsOneSampleAtATime) {
    std::fill(std::begin(zz2), std::end(zz2), 0.0f);
    RandomSamples random;
    int samples[kPixelSamples];
    for (int pixel = 0; pixel < 150000; pixel++) {  // 2.4 M samples, 10 minutes
        for (int& s : samples) s = random.next();
        const DelayLine before = delay_line();
        int32_t expected = 0;
        for (int s : samples) expected += hellfilter(s);
        const DelayLine after = delay_line();

        std::memcpy(zz2, before.data(), sizeof zz2);
        for (int n = 0; n < kPixelSamples - 1; n++) ASSERT_EQ(hellqueue(samples[n]), 0) << pixel;
        ASSERT_EQ(hellqueue(samples[kPixelSamples - 1]), expected) << pixel;
        ASSERT_TRUE(same_bits(delay_line(), after)) << pixel;
    }
}

// The receive loop stops before a pixel's end: a key that redraws the
// screen or leaves it, or the PC switched off. Pixels go on from the next
// sample as the loop starts them again.
TEST(FilterLanes, UnfinishedPixelGoesThroughTheDelayLine) {
    struct Case {
        const char* what;
        std::vector<int> cuts;  // samples of the pixel taken before each stop
    };
    const Case cases[] = {
        {"a key with the pixel's first sample", {1}},
        {"half a pixel, twice", {8, 8}},
        {"one sample short of the pixel", {15}},
        {"at a pixel's end: nothing held back", {0}},
        {"a stop straight after another", {3, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RandomSamples random;
        std::vector<int> input;
        std::vector<int32_t> sums;
        auto pixels = [&](int count, bool held) {
            for (int p = 0; p < count; p++) {
                int32_t sum = 0;
                for (int n = 0; n < kPixelSamples; n++) {
                    input.push_back(random.next());
                    sum += held ? hellqueue(input.back()) : 0;
                }
                sums.push_back(sum);
            }
        };
        std::fill(std::begin(zz2), std::end(zz2), 0.0f);
        pixels(9, true);
        for (int cut : c.cuts) {
            for (int n = 0; n < cut; n++) {
                input.push_back(random.next());
                ASSERT_EQ(hellqueue(input.back()), 0);
            }
            hellflush();
            pixels(3, true);
        }
        const DelayLine lanes = delay_line();

        // The same samples one at a time, the unfinished pixels' outputs
        // dropped.
        std::fill(std::begin(zz2), std::end(zz2), 0.0f);
        std::vector<int32_t> expected;
        size_t at = 0;
        auto pixel_sums = [&](int count) {
            for (int p = 0; p < count; p++) {
                int32_t sum = 0;
                for (int n = 0; n < kPixelSamples; n++) sum += hellfilter(input[at++]);
                expected.push_back(sum);
            }
        };
        pixel_sums(9);
        for (int cut : c.cuts) {
            for (int n = 0; n < cut; n++) hellfilter(input[at++]);
            pixel_sums(3);
        }
        EXPECT_EQ(sums, expected);
        EXPECT_TRUE(same_bits(lanes, delay_line()));
        hellflush();
        EXPECT_TRUE(same_bits(lanes, delay_line())) << "nothing held back after a finished pixel";
    }
}

// The receive loop itself, left with the first sample of a pixel taken (the
// key or the switch-off comes with the card's block, whose first sample
// starts a pixel): no sample stays held back for the next visit.
class SineJack : public pc::InputJack {
public:
    void read(int rate_hz, float* out, size_t count) override {
        for (size_t i = 0; i < count; i++, seconds_ += 1.0 / rate_hz)
            out[i] = float(8000 * std::sin(2 * std::numbers::pi * 857.8 * seconds_));
    }

private:
    double seconds_ = 0;
};

class StopAt : public pc::MachineHook {
public:
    StopAt(pc::Nanos at, bool power_off) : at_(at), power_off_(power_off) {}
    void at_checkpoint(pc::Machine& m) override {
        if (done_ || m.now() < at_) return;
        done_ = true;
        if (power_off_)
            m.request_power_off(0, "switched off in the test");
        else
            m.keyboard.push(0x011B);  // ESC
    }
    pc::Nanos next_event() const override { return done_ ? pc::kNever : at_; }

private:
    pc::Nanos at_;
    bool power_off_;
    bool done_ = false;
};

TEST(FilterLanes, ReceiveLoopLeavesNoSampleHeldBack) {
    for (bool power_off : {false, true}) {
        SCOPED_TRACE(power_off ? "switched off" : "ESC");
        pc::MachineConfig config;
        config.input = std::make_shared<SineJack>();
        testing_support::ProgramMachine pc(std::move(config));
        iobase = 0x220;
        mixerwrite(0x3D, 0x19);
        mixerwrite(0x3E, 0x19);
        std::fill(std::begin(zz2), std::end(zz2), 0.0f);
        StopAt stop(pc::seconds(1), power_off);
        pc.machine.add_hook(&stop);
        bool switched_off = false;
        try {
            hellsch();
        } catch (const pc::PowerOff&) {
            switched_off = true;
        }
        pc.machine.remove_hook(&stop);
        EXPECT_EQ(switched_off, power_off);
        const DelayLine left = delay_line();
        EXPECT_NE(left[1], 0.0f) << "the tone reached the filter";
        hellflush();
        EXPECT_TRUE(same_bits(left, delay_line()));
    }
}

}  // namespace
