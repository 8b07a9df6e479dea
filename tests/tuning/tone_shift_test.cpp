// The single-sideband shift: where a tone goes, how far down its mirror
// image stays, how long the way is, and that blocks join seamlessly.
#include "station/tuning/tone_shift.h"
#include "station/tuning/tuned_jacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> tone(double hz, int rate, size_t n, double amplitude = 10000) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

// The amplitude of the component at `hz` (Goertzel over a Hann window).
double level(const std::vector<float>& s, size_t from, double hz, int rate) {
    const size_t n = s.size() - from;
    double re = 0, im = 0, wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        double ph = 2 * M_PI * hz * double(i) / rate;
        re += w * s[from + i] * std::cos(ph);
        im += w * s[from + i] * std::sin(ph);
        wsum += w;
    }
    return 2 * std::hypot(re, im) / wsum;
}

double db(double ratio) { return 20 * std::log10(ratio); }

TEST(HostToneShift, MovesEveryToneAndKeepsItsImageSixtyDecibelsDown) {
    struct Case {
        int rate;
        double in_hz, shift_hz;
    } cases[] = {
        {7844, 1500, -642.16}, {7844, 500, 357.84}, {7844, 2700, -1842.16}, {7844, 1200, -342.16},
        {7844, 857.84, 2142.16}, {21446, 857.84, 642.16}, {21446, 857.84, -557.84}, {21446, 857.84, 1842.16},
        {48000, 1000, 1500}, {48000, 2900, -2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_hz << " Hz by " << c.shift_hz << " Hz at " << c.rate);
        host::ToneShift shift(c.shift_hz, c.rate);
        std::vector<float> s = tone(c.in_hz, c.rate, size_t(c.rate) * 2);
        shift.process(s.data(), s.size());
        const size_t settled = shift.delay_samples() * 2;
        const double wanted = level(s, settled, c.in_hz + c.shift_hz, c.rate);
        const double image = level(s, settled, std::abs(c.in_hz - c.shift_hz), c.rate);
        const double left = level(s, settled, c.in_hz, c.rate);
        EXPECT_NEAR(wanted, 10000, 100) << "the tone arrives whole";
        EXPECT_LT(db(image / wanted), -60) << "image";
        EXPECT_LT(db(left / wanted), -60) << "nothing left at the old place";
    }
}

// A shift down turns what lies below its size through 0 Hz: a signal there
// must not come out mirrored into a receiver's band (600-1110 Hz around the
// card's 857.84 Hz), while the tone shifted there arrives whole.
TEST(HostToneShift, AShiftDownFoldsNothingIntoTheBandItMovesTo) {
    struct Case {
        int rate;
        double shift_hz, below_hz;  // below_hz would come out at -(shift + below) mirrored
    } cases[] = {
        {7844, -1382.16, 420}, {7844, -1382.16, 780}, {7844, -1842.16, 900}, {7844, -1842.16, 1240},
        {7844, -642.16, 30}, {21446, -1842.16, 985},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.below_hz << " Hz shifted by " << c.shift_hz << " Hz at " << c.rate);
        host::ToneShift shift(c.shift_hz, c.rate);
        std::vector<float> s = tone(c.below_hz, c.rate, size_t(c.rate) * 2);
        shift.process(s.data(), s.size());
        const double mirror_hz = -c.shift_hz - c.below_hz;
        ASSERT_GE(mirror_hz, 600);
        EXPECT_LT(db(level(s, size_t(c.rate) / 2, mirror_hz, c.rate) / 10000), -30);
        host::ToneShift to_band(c.shift_hz, c.rate);
        std::vector<float> wanted = tone(857.84 - c.shift_hz, c.rate, size_t(c.rate) * 2);
        to_band.process(wanted.data(), wanted.size());
        EXPECT_NEAR(level(wanted, size_t(c.rate) / 2, 857.84, c.rate), 10000, 30) << "the tone arrives whole";
    }
}

TEST(HostToneShift, AddsAtMostTwentyMillisecondsOnItsWay) {
    for (int rate : {5000, 7844, 21446, 44100, 48000}) {
        host::ToneShift shift(642.16, rate);
        EXPECT_LE(double(shift.delay_samples()) / rate, 0.020) << rate;
        // A burst that starts at sample 1000 comes out delay_samples later.
        std::vector<float> s(size_t(rate) / 2, 0.0f);
        for (size_t i = 1000; i < s.size(); ++i) s[i] = float(10000 * std::sin(2 * M_PI * 1500.0 * double(i - 1000) / rate));
        shift.process(s.data(), s.size());
        size_t onset = 0;
        while (onset < s.size() && std::abs(s[onset]) < 1000) ++onset;
        EXPECT_NEAR(double(onset), 1000.0 + shift.delay_samples(), 3.0 * rate / 2142.0) << rate;
    }
}

TEST(HostToneShift, BlocksOfAnySizeJoinAsOnePiece) {
    std::vector<float> whole = tone(1234.5, 7844, 20000);
    std::vector<float> blocks = whole;
    host::ToneShift a(-376.66, 7844), b(-376.66, 7844);
    a.process(whole.data(), whole.size());
    std::mt19937 random(7);
    for (size_t at = 0; at < blocks.size();) {
        size_t n = std::min(blocks.size() - at, size_t(random() % 700));
        b.process(blocks.data() + at, n);
        at += n;
    }
    EXPECT_EQ(whole, blocks);
}

}  // namespace

namespace {

struct Recorder : pc::OutputJack {
    std::vector<float> samples;
    void write(int, const float* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

// The frequency of a steady tone from its first and last rising zero
// crossings, interpolated between samples.
double frequency(const std::vector<float>& s, size_t from, int rate) {
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    return cycles * double(rate) / (last - first);
}

TEST(HostTunedJacks, TheTransmitterSendsOnTheToneWithinATenthOfAHertz) {
    for (double tone : {500.0, 1500.0, 2500.0}) {
        auto recorder = std::make_shared<Recorder>();
        host::Tuning tuning;
        tuning.tone_hz = tone;
        std::shared_ptr<pc::OutputJack> jack = host::tune_output(recorder, tuning);
        // What the card plays for a tone: 25 samples a cycle at 21446 Hz, in
        // the blocks the card moves.
        std::vector<float> card = ::tone(21446.0 / 25, 21446, 21446 * 10, 15000);
        for (size_t at = 0; at < card.size(); at += 512) jack->write(21446, card.data() + at, std::min<size_t>(512, card.size() - at));
        EXPECT_NEAR(frequency(recorder->samples, 2000, 21446), tone, 0.1) << tone;
    }
}

TEST(HostTunedJacks, ClockTrimMovesTheSampleCountsByTheTrim) {
    auto recorder = std::make_shared<Recorder>();
    host::Tuning tuning;
    tuning.tx_ppm = 1000;  // the card plays 1000 ppm fast: fewer device samples
    std::shared_ptr<pc::OutputJack> jack = host::tune_output(recorder, tuning);
    // Counted between two points well into the stream, so that what the
    // resampler holds back (a few hundred samples) cancels out.
    auto feed = [&](double seconds) {
        std::vector<float> card(size_t(21446 * seconds), 0.0f);
        for (size_t at = 0; at < card.size(); at += 512)
            jack->write(21446, card.data() + at, std::min<size_t>(512, card.size() - at));
        return card.size();
    };
    feed(5);
    const size_t before = recorder->samples.size();
    const size_t fed = feed(60);
    EXPECT_NEAR(double(recorder->samples.size() - before), fed / 1.001, 400) << "1000 ppm is " << fed - fed / 1.001;

    host::Tuning none;
    EXPECT_NE(host::tune_output(recorder, none), recorder) << "at the defaults the transmission is shaped";
    none.shape_tx = false;
    EXPECT_EQ(host::tune_output(recorder, none), recorder) << "raw at the defaults, the jack is used as it is";
}

}  // namespace
