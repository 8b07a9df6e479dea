/*
 * Runs the built program in a temporary directory and judges it from outside, by its exit status,
 * its two output streams and the files it leaves. The statuses tell the endings apart: 0 for help,
 * 1 when the emulated program gives up by itself, 2 for options that are refused, 3 when the time
 * limit switches the PC off.
 */
#include <gtest/gtest.h>

#include "support/run.h"
#include "support/screen_files.h"

namespace {

TEST(Executable, HelpListsEveryOption) {
    support::TempDir dir;
    auto r = support::run_exe({"--help"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* option : {"--headless", "--realtime", "--script", "--input", "--output", "--capture-device",
                               "--playback-device", "--list-devices", "--card", "--dsp-version", "--no-card",
                               "--scale", "--fullscreen", "--max-seconds", "--help", "<wait S>", "<shot", "<text"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// A case fails by its arguments or by the BLASTER value alone: --headless is a valid option, so
// there the variable is what is refused.
TEST(Executable, OptionErrorsEndWithStatusTwo) {
    support::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> blaster;
    } cases[] = {
        {{"--bogus"}, std::nullopt},  // the option library's own error
        {{"--scale", "x"}, std::nullopt},
        {{"--headless"}, "A220 I3 D1"},
        // The simulated clock cannot pace a device.
        {{"--headless", "--capture-device", "Some Source"}, std::nullopt},
        {{"--headless", "--playback-device", "Some Sink"}, std::nullopt},
        {{"--realtime", "--capture-device", "Some Source", "--input", "x.wav"}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = support::run_exe(c.args, dir, {.env = {{"BLASTER", c.blaster}}});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("zavuziza: ", 0), 0u) << r.err;
        // The first line break must be the last character, which makes the message one whole line.
        // For empty output both sides would be equal, so it is the prefix check that catches a
        // missing message.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Executable, ProgramsLastWordsReachStandardError) {
    support::TempDir dir;
    auto r = support::run_exe({"--headless", "--no-card"}, dir);
    EXPECT_EQ(r.status, 1);
    // Compared whole: the program's own words come without the "zavuziza: " that starts the host's
    // messages.
    EXPECT_EQ(r.err, "Sound Blaster not detected\n");
}

TEST(Executable, ScriptSavesTheScreenAndMaxSecondsSwitchesOff) {
    support::TempDir dir;
    // Without a key for the call sign prompt the PC would have nothing more
    // to do; the time limit comes first.
    auto r = support::run_headless(dir, "<wait 0.5><text prompt.txt><shot prompt.png>", {"--max-seconds", "2"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "zavuziza: the PC's time is up (--max-seconds)\n");
    auto rows = support::read_text_dump(dir / "prompt.txt");
    ASSERT_EQ(rows.size(), 25u);
    int shown = 0;
    // Each row with the prompt adds 1, so a prompt missing or drawn twice fails.
    for (const std::string& row : rows) shown += row.find("Call Sign") != std::string::npos;
    EXPECT_EQ(shown, 1);
    support::Picture shot = support::read_png(dir / "prompt.png");
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
}

}  // namespace
