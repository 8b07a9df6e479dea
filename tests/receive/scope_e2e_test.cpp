// The input scope end to end: the trace that a headless run's screenshots
// show for silence and for a sine at a known level, and the level and AGC
// keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "screen_check.h"
#include "support/run.h"

namespace {

constexpr uint32_t kWhite = support::rgb6(63, 63, 63);
constexpr int kAxisRow = 127;

// What a shot shows of the sweep in progress: how far it has come, and the
// lowest and highest rows of the trace below and above the axis (positive
// samples go down the screen).
struct Sweep {
    int last_x = 0;
    int top = 255, bottom = 0;
    bool stray = false;  // a lit dot away from the trace's own rows
};

Sweep read_sweep(const support::Picture& shot) {
    Sweep s;
    for (int x = 1; x < 640; x++)
        for (int y = 0; y <= 255; y++) {
            if (y == kAxisRow || shot.at(x, y) != kWhite) continue;
            s.last_x = std::max(s.last_x, x);
            s.top = std::min(s.top, y);
            s.bottom = std::max(s.bottom, y);
        }
    return s;
}

// Of two shots half a sweep apart, the one that holds more of its sweep.
Sweep fuller(const support::Picture& a, const support::Picture& b) {
    Sweep sa = read_sweep(a), sb = read_sweep(b);
    return sa.last_x >= sb.last_x ? sa : sb;
}

struct ScopeRun {
    support::TempDir dir;
    support::ExeResult result;
    support::Picture shot(const std::string& name) { return support::read_png(dir / name); }
};

// Menu choice 1, then pairs of shots half a sweep (64 ms) apart around each
// key, then ESC and the exit.
void run_scope(ScopeRun& run, const std::vector<int16_t>* input) {
    run.dir.write("CALLSIGN.TXT", "AB1CD\n");
    std::vector<std::string> extra{"--max-seconds", "60"};
    if (input) {
        rxcheck::write_wav(run.dir / "in.wav", *input, 5000);
        extra.insert(extra.end(), {"--input", (run.dir / "in.wav").string()});
    }
    const std::string script =
        "1\n<wait 1><shot a1.png><wait 0.064><shot a2.png>"
        "<Left><wait 1><shot b1.png><wait 0.064><shot b2.png>"
        "<F3><wait 1><shot c1.png><F3><F3><wait 0.5><shot d1.png>"
        "<Right><Right><wait 0.5><shot e1.png>"
        "<Esc><wait 1>3\n";
    run.result = support::run_headless(run.dir, script, extra);
}

TEST(Scope, SilenceTracesTheLineBelowTheAxis) {
    ScopeRun run;
    run_scope(run, nullptr);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    support::Picture shot = run.shot("a1.png");
    Sweep s = fuller(shot, run.shot("a2.png"));
    EXPECT_GT(s.last_x, 320);
    EXPECT_EQ(s.top, 128);
    EXPECT_EQ(s.bottom, 128);
    for (int x = 0; x < 640; x++) EXPECT_EQ(shot.at(x, kAxisRow), kWhite) << x;
    for (int y = 0; y <= 255; y++) EXPECT_EQ(shot.at(0, y), kWhite) << y;
}

TEST(Scope, SineReachesThePredictedRowsAndLeftArrowTakesTwoDecibels) {
    // 100 Hz is 50 samples a cycle at 5000 Hz, so every cycle has samples
    // within 0.2 % of its peaks: 16500 / 256 truncates to 64 in both signs.
    std::vector<int16_t> sine = rxcheck::sine(100, 16500, 20, 5000);
    ScopeRun run;
    run_scope(run, &sine);
    ASSERT_EQ(run.result.status, 0) << run.result.err;

    Sweep before = fuller(run.shot("a1.png"), run.shot("a2.png"));
    EXPECT_EQ(before.bottom, 128 + 64);
    EXPECT_EQ(before.top, 128 - 64);

    // 2 dB less is 13106 at the peaks: 51 rows either side.
    Sweep after = fuller(run.shot("b1.png"), run.shot("b2.png"));
    EXPECT_NEAR(after.bottom, 128 + 51, 1);
    EXPECT_NEAR(after.top, 128 - 51, 1);
}

TEST(Scope, ReadOutsFollowTheKeysFromTheNextSweep) {
    ScopeRun run;
    run_scope(run, nullptr);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    struct Case {
        const char* shot;
        const char* volume;
        const char* agc;
    } cases[] = {
        {"a1.png", "MIC    Volume   - 0dB", "AGC is OFF"},
        {"b1.png", "MIC    Volume   - 2dB", "AGC is OFF"},
        {"c1.png", "MIC    Volume   - 2dB", "AGC is ON"},
        {"d1.png", "MIC    Volume   - 2dB", "AGC is ON"},  // F3 twice: as it was
        {"e1.png", "MIC    Volume   -62dB", "AGC is ON"},  // above the top level: level 0
    };
    for (const Case& c : cases) {
        support::Picture shot = run.shot(c.shot);
        EXPECT_TRUE(rxcheck::shows_text(shot, 10, 330, "Key left and right arrows to alter I/P level")) << c.shot;
        EXPECT_TRUE(rxcheck::shows_text(shot, 10, 340, "Key F3 to toggle SB16 AGC on/off")) << c.shot;
        EXPECT_TRUE(rxcheck::shows_text(shot, 10, 350, "ESC to exit")) << c.shot;
        EXPECT_TRUE(rxcheck::shows_text(shot, 40, 370, c.volume)) << c.shot;
        EXPECT_TRUE(rxcheck::shows_text(shot, 40, 380, c.agc)) << c.shot;
    }
}

}  // namespace
