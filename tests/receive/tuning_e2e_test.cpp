// Tuning end to end: Hell text on another audio tone read with --tone, and
// the slant of a transmitter with a slow clock straightened with --rx-ppm
// by the rule the README gives.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "support/hell_signal.h"
#include "screen_check.h"
#include "support/run.h"
#include "support/wav_file.h"

namespace {

// Hell text as the transmitter keys it, on `tone_hz`.
std::vector<int16_t> keyed_on(const std::string& text, double tone_hz) {
    std::vector<int16_t> out;
    size_t k = 0;
    for (int pattern : hell::columns(text))
        for (int pixel = 0; pixel < hell::kColumnPixels; pixel++) {
            bool on = pixel >= 2 && ((pattern >> (pixel - 2)) & 1);
            for (int i = 0; i < hell::kPixelSamples; i++, k++)
                out.push_back(on ? int16_t(std::lround(15000 * std::sin(2 * M_PI * tone_hz * double(k) / hell::kTxRateHz)))
                                 : int16_t(0));
        }
    return out;
}

struct Reading {
    rxcheck::Fit fit;
    int lit = 0;  // dots of the band not black
};

Reading receive(const std::vector<int16_t>& keyed, const std::string& text, const std::vector<std::string>& extra) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    std::vector<int16_t> signal(hell::kTxRateHz, 0);
    signal.insert(signal.end(), keyed.begin(), keyed.end());
    signal.insert(signal.end(), hell::kTxRateHz, 0);
    support::write_wav(dir / "hell.wav", signal, hell::kTxRateHz);
    std::vector<std::string> args = {"--input", (dir / "hell.wav").string(), "--max-seconds", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    support::ExeResult r = support::run_headless(dir, "2<Enter><wait 11><shot rx.png><Esc>3<Enter>", args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> levels = rxcheck::band_levels(support::read_png(dir / "rx.png"));
    Reading reading;
    reading.fit = rxcheck::fit_text(levels, hell::keyed_values(text));
    for (int l : levels) reading.lit += l != 0;
    return reading;
}

TEST(TuningEndToEnd, TextOnAnotherToneReadsWithToneAsWellAsOnTheReceiversOwn) {
    const std::string text = "CQ DE AB1CD 73 TEST";
    const Reading own = receive(keyed_on(text, 21446.0 / 25), text, {});
    for (double tone : {1500.0, 500.0}) {
        SCOPED_TRACE(tone);
        const std::vector<int16_t> signal = keyed_on(text, tone);
        const Reading tuned = receive(signal, text, {"--tone", std::to_string(tone)});
        EXPECT_LE(tuned.fit.mismatches, own.fit.mismatches + 8) << "offset " << tuned.fit.offset;
        EXPECT_GE(tuned.fit.keyed_dots, own.fit.keyed_dots);
        EXPECT_EQ(receive(signal, text, {}).lit, 0) << "without --tone the receiver does not hear it";
    }
}

// A receiver tuned high hears nothing of a signal far below its tone: the
// shift down to the card's tone must not fold it through 0 Hz into the band.
TEST(TuningEndToEnd, ASignalFarBelowTheToneIsNotMirroredIntoTheBand) {
    const std::string text = "CQ DE AB1CD 73 TEST";
    EXPECT_EQ(receive(keyed_on(text, 420), text, {"--tone", "2240"}).lit, 0);
}

// One lit pixel at the foot of every column, from a transmitter whose clock
// runs `ppm` off: the lit row walks up or down the band as it is painted.
std::vector<int16_t> marks(double ppm, double seconds) {
    const int rate = hell::kTxRateHz;
    const int column = hell::kColumnPixels * hell::kPixelSamples;
    std::vector<int16_t> out(size_t(seconds * rate));
    for (size_t k = 0; k < out.size(); ++k) {
        double j = double(k) * (1 + ppm * 1e-6);  // the transmitter's own sample count
        double within = std::fmod(j, column);
        bool on = within >= 2 * hell::kPixelSamples && within < 3 * hell::kPixelSamples;
        out[k] = on ? int16_t(std::lround(15000 * std::sin(2 * M_PI * 857.84 * j / rate))) : int16_t(0);
    }
    return out;
}

// Where the mark of each column of the band's upper copy stands, in dots
// from the band's foot, unwrapped along the band.
std::vector<double> mark_heights(const std::vector<int>& levels) {
    std::vector<double> heights;
    double previous = -1, turns = 0;
    for (int c = 5; c < 295; ++c) {
        int best = -1, best_sum = 0;
        for (int p = 1; p <= hell::kValuesPerColumn; ++p) {
            int sum = 0;
            for (int row : {28 - 2 * p, 29 - 2 * p}) sum += levels[size_t(row * hell::kBandWidth + 2 * c)];
            if (sum > best_sum) best_sum = sum, best = p;
        }
        if (best < 0) continue;
        double h = 2.0 * best;
        if (previous >= 0 && h - previous > 14) turns -= 28;
        if (previous >= 0 && h - previous < -14) turns += 28;
        previous = h;
        heights.push_back(h + turns);
    }
    return heights;
}

// The README's rule: a slope of d dots over n columns is d / (n x 28)
// million parts.
double drift_dots(const std::vector<std::string>& extra, double ppm_of_transmitter, double* columns) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    support::write_wav(dir / "marks.wav", marks(ppm_of_transmitter, 20), hell::kTxRateHz);
    std::vector<std::string> args = {"--input", (dir / "marks.wav").string(), "--max-seconds", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    support::ExeResult r = support::run_headless(dir, "2<Enter><wait 16.9><shot rx.png><Esc>3<Enter>", args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<double> h = mark_heights(rxcheck::band_levels(support::read_png(dir / "rx.png")));
    EXPECT_GT(h.size(), 250u);
    if (h.size() < 2) return 0;
    *columns = double(h.size() - 1);
    return h.back() - h.front();
}

TEST(TuningEndToEnd, RxPpmByTheReadmesRuleStraightensASlowTransmitter) {
    double n = 0;
    const double d = drift_dots({}, -1000, &n);
    // 1000 ppm is 8.1 dots over 290 columns; the receiver's pixel rate (245.125 a
    // second) is itself 114 ppm off the transmitter's (245.097), and heights
    // come in steps of 2 dots.
    EXPECT_NEAR(std::abs(d) * 290 / n, 9, 2.5) << "about 8 dots over a pass without trim";
    // Climbing marks (d > 0) mean the card samples too fast for this
    // transmitter: it must run slower.
    const double ppm = -d / (n * 28) * 1e6;
    std::cout << "drift " << d << " dots over " << n << " columns: --rx-ppm " << ppm << "\n";
    const double straightened = drift_dots({"--rx-ppm", std::to_string(ppm)}, -1000, &n);
    EXPECT_LE(std::abs(straightened), 1.0) << "with --rx-ppm " << ppm;
}

}  // namespace

namespace {

TEST(TuningEndToEnd, ToneAndTrimOutsideTheirRangesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--tone", "299"}, "--tone 299: the tone must be from 300 to 2700 Hz"},
        {{"--tone", "-900"}, "--tone -900: the tone must be from 300 to 2700 Hz"},
        {{"--tone", "1e3"}, "--tone 1e3: the tone must be a plain decimal number"},
        {{"--rx-ppm", "2000.5"}, "--rx-ppm 2000.5: the capture clock's trim must be from -2000 to 2000 ppm"},
        {{"--tx-ppm", "--5"}, "--tx-ppm"},
    };
    for (const Case& c : cases) {
        support::TempDir dir;
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        support::ExeResult r = support::run_exe(args, dir);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
