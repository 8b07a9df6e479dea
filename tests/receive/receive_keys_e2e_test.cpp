// The receive screen's keys in a scripted run: the status lines after each
// key, whether the key redrew the screen, and the grey scale in place.
#include <gtest/gtest.h>

#include <string>

#include "screen_check.h"
#include "support/run.h"

namespace {

// A steady full-scale tone lights every pixel of the band, so the columns
// lit in a shot tell how long ago the band was last cleared by a redraw:
// 245.1 pixel values a second are 17.5 columns.
int lit_columns(const support::Picture& shot) {
    int lit = 0;
    for (int x = 0; x < 600; x += 2)
        if (shot.at(x, 200 + 13) != shot.at(0, 300)) lit++;  // against the background below the band
    return lit;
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
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    rxcheck::write_wav(dir / "tone.wav", rxcheck::sine(857.84, 32000, 60, 21446), 21446);
    support::ExeResult r =
        support::run_headless(dir, script, {"--input", (dir / "tone.wav").string(), "--max-seconds", "120"});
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
