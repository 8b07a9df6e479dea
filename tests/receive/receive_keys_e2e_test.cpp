// The receive screen's keys in a scripted run: the status lines after each
// key, whether the key redrew the screen, and the grey scale in place.
#include <gtest/gtest.h>

#include <string>

#include "screen_check.h"
#include "support/run.h"
#include "support/wav_file.h"

namespace {

// A steady full-scale tone lights every pixel of the band, so the columns
// lit in a shot tell how long ago the band was last cleared by a redraw:
// 245.1 pixel values a second are 17.5 columns.
bool column_lit(const support::Picture& shot, int column) {
    return shot.at(2 * column, 200 + 13) != shot.at(0, 300);  // against the background below the band
}

int lit_columns(const support::Picture& shot) {
    int lit = 0;
    for (int column = 0; column < 300; column++) lit += column_lit(shot, column);
    return lit;
}

// A headless run of `script` in `dir`, the input jack playing the steady
// tone for `tone_seconds`.
support::ExeResult run_on_the_tone(const support::TempDir& dir, int tone_seconds, const std::string& script,
                                   const char* max_seconds) {
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    support::write_wav(dir / "tone.wav", rxcheck::sine(857.84, 32000, tone_seconds, 21446), 21446);
    return support::run_headless(dir, script, {"--input", (dir / "tone.wav").string(), "--max-seconds", max_seconds});
}

struct Step {
    const char* keys;
    const char* gain;  // the gain status line
    int threshold;
    const char* agc;
    bool redrawn;  // the screen was cleared by the key(s), a second before the shot
    bool grey;
};

TEST(ReceiveKeys, StatusLinesRedrawsAndScales) {
    const Step steps[] = {
        {"", "Mic Gain Set at = -0 dB ", 5, "AGC is OFF", true, false},
        {"<Right>", "Mic Gain Set at = -62 dB ", 5, "AGC is OFF", true, false},  // 0 dB wraps to level 0
        {"<Left>", "Mic Gain Set at = -0 dB ", 5, "AGC is OFF", true, false},    // and back up
        {"<Left>", "Mic Gain Set at = -2 dB ", 5, "AGC is OFF", true, false},
        {"<F5>", "Mic Gain Set at = -2 dB ", 5, "AGC is ON", true, false},
        {"<F5>", "Mic Gain Set at = -2 dB ", 5, "AGC is OFF", true, false},
        {"<S-F5>a<Up>", "Mic Gain Set at = -2 dB ", 5, "AGC is OFF", false, false},  // ignored
        {"<Right><F8><F8><F8><F8>", "Mic Gain Set at = -0 dB ", 1, "AGC is OFF", true, false},
        {"<F8>", "Mic Gain Set at = -0 dB ", 1, "AGC is OFF", true, false},  // held at 1, still redrawn
        {"<F6>", "Mic Gain Set at = -0 dB ", 1, "AGC is OFF", false, true},  // grey in place
        {"<F6>", "Mic Gain Set at = -0 dB ", 1, "AGC is OFF", true, false},  // colour by redraw
    };
    std::string script = "2<Enter>";
    for (size_t i = 0; i < std::size(steps); i++)
        script += std::string(steps[i].keys) + "<wait 1><shot k" + std::to_string(i) + ".png>";
    // The threshold's top end: 49 steps from 1 to 50, then one more that holds it there.
    for (int i = 0; i < 50; i++) script += "<F7>";
    script += "<wait 1><shot top.png><Esc>3<Enter>";

    support::TempDir dir;
    const support::ExeResult r = run_on_the_tone(dir, 60, script, "120");
    ASSERT_EQ(r.status, 0) << r.err;

    const uint32_t black = 0, dark_grey = support::rgb6(3, 3, 3);
    for (size_t i = 0; i < std::size(steps); i++) {
        const Step& s = steps[i];
        support::Picture shot = support::read_png(dir / ("k" + std::to_string(i) + ".png"));
        SCOPED_TRACE("after \"" + std::string(s.keys) + "\" (shot " + std::to_string(i) + ")");
        EXPECT_TRUE(rxcheck::shows_text(shot, 350, 1, "MIRAXTON RECEPTION"));
        EXPECT_TRUE(rxcheck::shows_text(shot, 350, 120, "F8 to lower threshold"));
        EXPECT_TRUE(rxcheck::shows_text(shot, 350, 130, s.gain));
        EXPECT_TRUE(rxcheck::shows_text(shot, 350, 140, "Threshold Set at = " + std::to_string(s.threshold)));
        EXPECT_TRUE(rxcheck::shows_text(shot, 350, 150, s.agc));
        EXPECT_EQ(shot.at(639, 479), s.grey ? dark_grey : black);
        // At level 0 the tone is 62 dB down and lights nothing after what was
        // captured before the key and what the filter still holds of it.
        int lit = lit_columns(shot);
        if (std::string(s.gain).find("-62") != std::string::npos) EXPECT_LE(lit, 1);
        else if (s.redrawn) EXPECT_NEAR(lit, 17, 3);
        else EXPECT_GE(lit, 30);
    }
    support::Picture top = support::read_png(dir / "top.png");
    EXPECT_TRUE(rxcheck::shows_text(top, 350, 140, "Threshold Set at = 50"));
    EXPECT_NEAR(lit_columns(top), 17, 3);  // the last F7 at 50 still redrew
}

}  // namespace

namespace {

// Space leaves for the transmit screen; ESC there comes back to a freshly
// drawn receive screen that paints on from where the raster stood.
TEST(ReceiveKeys, TransmissionReturnsToTheSameRasterPosition) {
    support::TempDir dir;
    const std::string script =
        "2<Enter><wait 2><shot before.png><Space><wait 2><shot tx.png><Esc><wait 3><shot after.png><Esc>3<Enter>";
    const support::ExeResult r = run_on_the_tone(dir, 30, script, "60");
    ASSERT_EQ(r.status, 0) << r.err;

    support::Picture before = support::read_png(dir / "before.png"), after = support::read_png(dir / "after.png");
    int stood = 300;  // the first column not yet painted when space was pressed
    while (stood > 0 && !column_lit(before, stood - 1)) stood--;
    ASSERT_NEAR(stood, 35, 3);
    EXPECT_FALSE(rxcheck::shows_text(support::read_png(dir / "tx.png"), 350, 1, "MIRAXTON RECEPTION"));
    // The column in progress at the key is painted on; everything before it
    // was cleared by the redraw.
    for (int column = 0; column < stood - 1; column++) EXPECT_FALSE(column_lit(after, column)) << column;
    int first = stood - 1;
    while (first < 300 && !column_lit(after, first)) first++;
    EXPECT_LE(first, stood);
    // Transmission ends with a blank character and the rest of the played
    // half, so the screen has been back for about two of the three seconds.
    int end = first;
    while (end < 300 && column_lit(after, end)) end++;
    EXPECT_GE(end - first, 20);
    EXPECT_EQ(lit_columns(after), end - first);
    EXPECT_TRUE(rxcheck::shows_text(after, 350, 1, "MIRAXTON RECEPTION"));
}

}  // namespace

namespace {

// Leaving and entering again: the raster starts over at the left, while the
// threshold and the grey scale stay as they were set.
TEST(ReceiveKeys, ThresholdAndScaleOutliveTheModeButTheRasterStartsOver) {
    support::TempDir dir;
    const support::ExeResult r =
        run_on_the_tone(dir, 30, "2<Enter><wait 3><F7><F6><Esc>2<Enter><wait 1><shot again.png><Esc>3<Enter>", "60");
    ASSERT_EQ(r.status, 0) << r.err;
    support::Picture again = support::read_png(dir / "again.png");
    EXPECT_TRUE(rxcheck::shows_text(again, 350, 140, "Threshold Set at = 6"));
    EXPECT_EQ(again.at(639, 479), support::rgb6(3, 3, 3));
    EXPECT_NEAR(lit_columns(again), 17, 3);
    for (int column = 1; column < 14; column++) EXPECT_TRUE(column_lit(again, column)) << column;
}

}  // namespace
