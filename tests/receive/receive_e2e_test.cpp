// The receive screen end to end: Hell text keyed from the glyph table goes
// into the input jack, and the raster band of a screenshot shows its glyphs
// where the receiver places them.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/hell_signal.h"
#include "screen_check.h"
#include "support/run.h"
#include "support/wav_file.h"

namespace {

using rxcheck::band_levels;
using rxcheck::Fit;
using rxcheck::fit_text;

TEST(ReceiveScreen, HellTextShowsOnBothCopiesOfTheBand) {
    const std::string text = "CQ DE AB1CD 73 TEST";
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    std::vector<int16_t> signal(hell::kTxRateHz, 0);  // a second of silence first
    std::vector<int16_t> keyed = hell::keyed(text);
    signal.insert(signal.end(), keyed.begin(), keyed.end());
    signal.insert(signal.end(), hell::kTxRateHz, 0);
    support::write_wav(dir / "hell.wav", signal, hell::kTxRateHz);

    // The text takes 7.6 s after a second of silence; the band holds 17 s.
    support::ExeResult r = support::run_headless(dir, "2<Enter><wait 11><shot rx.png><Esc>3<Enter>",
                                                 {"--input", (dir / "hell.wav").string(), "--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> levels = band_levels(support::read_png(dir / "rx.png"));

    const std::vector<bool> keyed_values = hell::keyed_values(text);
    Fit fit = fit_text(levels, keyed_values);
    // Tone at 0 dB gives pixel values near 37: white at the default threshold.
    EXPECT_EQ(fit.mismatches, 0) << "offset " << fit.offset;
    // Every keyed pixel value away from an edge was compared: 8 dots each,
    // less the row that the two copies share.
    int solid = 0;
    for (size_t i = 1; i + 1 < keyed_values.size(); i++)
        solid += keyed_values[i - 1] && keyed_values[i] && keyed_values[i + 1];
    EXPECT_GE(fit.keyed_dots, 7 * solid);
    EXPECT_GT(fit.blank_dots, fit.keyed_dots);
}

TEST(ReceiveScreen, SilenceLeavesTheBandBlackAndTheTraceOnTheZeroLine) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    support::ExeResult r = support::run_headless(dir, "2<Enter><wait 3><shot rx.png><Esc>3<Enter>", {"--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    support::Picture shot = support::read_png(dir / "rx.png");
    for (int level : band_levels(shot)) ASSERT_EQ(level, 0);

    // Inside the scope frame only the threshold line (colour 7, 5 above the
    // zero line) and the zero line with the trace on it are lit. Both start
    // at x = 1 of the viewport, which is screen column 2.
    const uint32_t white = support::rgb6(63, 63, 63), colour7 = support::rgb6(42, 0, 0);
    for (int y = 1; y <= 127; y++)
        for (int x = 1; x <= 127; x++) {
            uint32_t dot = shot.at(x, y);
            if (x == 1) ASSERT_EQ(dot, 0u) << y;
            else if (y == 65) ASSERT_EQ(dot, white) << x;
            else if (y == 60) ASSERT_EQ(dot, colour7) << x;
            else ASSERT_EQ(dot, 0u) << x << "," << y;
        }
}

}  // namespace
