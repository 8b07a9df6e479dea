// The input scope end to end: the trace that a headless run's screenshots
// show for silence and for a sine at a known level, and the level and AGC
// keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "screen_check.h"
#include "support/run.h"
#include "support/wav_file.h"

namespace {

constexpr uint32_t kWhite = support::rgb6(63, 63, 63);
constexpr int kAxisRow = 127;

// What a shot shows of the sweep in progress: how far it has come, and the
// lowest and highest rows of the trace below and above the axis (positive
// samples go down the screen).
struct Sweep {
    int last_x = 0;
    int top = 255, bottom = 0;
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

// The samples arrive a capture block (256 samples, 51.2 ms) at a time, so a
// shot finds the sweep of 640 points at one of five places; of five shots a
// block apart, one finds it at least 512 points along.
constexpr int kShots = 5;

std::string shots(const std::string& name) {
    std::string s;
    for (int i = 0; i < kShots; i++)
        s += (i ? "<wait 0.0512>" : "") + std::string("<shot ") + name + std::to_string(i) + ".png>";
    return s;
}

struct ScopeRun {
    support::TempDir dir;
    support::ExeResult result;
    support::Picture shot(const std::string& name) { return support::read_png(dir / name); }
    // The fullest sweep of the shots that shots() took.
    Sweep fullest(const std::string& name) {
        Sweep best;
        for (int i = 0; i < kShots; i++) {
            Sweep s = read_sweep(shot(name + std::to_string(i) + ".png"));
            if (s.last_x >= best.last_x) best = s;
        }
        return best;
    }
};

// Menu choice 1, then shots around each key, then ESC and the exit.
void run_scope(ScopeRun& run, const std::vector<int16_t>* input) {
    run.dir.write("CALLSIGN.TXT", "AB1CD\n");
    std::vector<std::string> extra{"--max-seconds", "60"};
    if (input) {
        support::write_wav(run.dir / "in.wav", *input, 5000);
        extra.insert(extra.end(), {"--input", (run.dir / "in.wav").string()});
    }
    const std::string script =
        "1<Enter><wait 1>" + shots("a") + "<Left><wait 1>" + shots("b") +
        "<F3><wait 1><shot c.png><F3><F3><wait 0.5><shot d.png><Right><Right><wait 0.5><shot e.png>"
        "<Esc><wait 1>3<Enter>";
    run.result = support::run_headless(run.dir, script, extra);
}

TEST(Scope, SilenceTracesTheLineBelowTheAxis) {
    ScopeRun run;
    run_scope(run, nullptr);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    support::Picture shot = run.shot("a0.png");
    Sweep s = run.fullest("a");
    EXPECT_GE(s.last_x, 511);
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

    Sweep before = run.fullest("a");
    ASSERT_GE(before.last_x, 511);
    EXPECT_EQ(before.bottom, 128 + 64);
    EXPECT_EQ(before.top, 128 - 64);

    // 2 dB less is 13106 at the peaks: 51 rows either side.
    Sweep after = run.fullest("b");
    ASSERT_GE(after.last_x, 511);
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
        {"a0.png", "MIC    Volume   - 0dB", "AGC is OFF"},
        {"b0.png", "MIC    Volume   - 2dB", "AGC is OFF"},
        {"c.png", "MIC    Volume   - 2dB", "AGC is ON"},
        {"d.png", "MIC    Volume   - 2dB", "AGC is ON"},  // F3 twice: as it was
        {"e.png", "MIC    Volume   -62dB", "AGC is ON"},  // above the top level: level 0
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
