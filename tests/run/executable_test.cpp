/*
 * Runs the built program as a process of its own and judges it from outside: by exit status, by
 * the exact words on standard error and by the files it leaves. Scripts stand in for the keyboard,
 * and each test works in a temporary folder, so a call sign file is there only if the test writes
 * one. Status 2 marks refused options or output, 3 a PC that was switched off before its program
 * ended, and 0 a run left through the menu.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "support/run.h"
#include "support/screen_files.h"
#include "support/wav_file.h"

namespace {

TEST(Executable, HelpListsEveryOption) {
    support::TempDir dir;
    auto r = support::run_exe({"--help"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The last three are marks used inside a script, which the help must explain along with the
    // options.
    for (const char* option : {"--headless", "--realtime", "--script", "--input", "--output", "--capture-device",
                               "--playback-device", "--list-devices", "--card", "--dsp-version", "--no-card",
                               "--scale", "--fullscreen", "--max-seconds", "--help", "<wait S>", "<shot", "<text"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(Executable, OptionErrorsEndWithStatusTwo) {
    support::TempDir dir;
    // blaster is the BLASTER variable for the run; one case sets it, to test a bad value from the
    // environment rather than the command line.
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
        // The message starts with the program's name, and its first line end is its last
        // character, so it is exactly one line.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("zavuziza: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Executable, ProgramsLastWordsReachStandardError) {
    support::TempDir dir;
    auto r = support::run_exe({"--headless", "--no-card"}, dir);
    EXPECT_EQ(r.status, 1);
    // These are the words of the program inside the PC, passed on as they are, without the
    // "zavuziza: " that the host puts before its own.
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
    // Counts rows, not just a hit: the prompt must stand on exactly one of the 25.
    for (const std::string& row : rows) shown += row.find("Call Sign") != std::string::npos;
    EXPECT_EQ(shown, 1);
    support::Picture shot = support::read_png(dir / "prompt.png");
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
}

}  // namespace

namespace {

// A recording that cannot be written ends a headless run at once.
TEST(Executable, OutputThatCannotBeWrittenEndsWithStatusTwo) {
    support::TempDir dir;
    // No call sign file here, so the script types the call first. /dev/full can be opened but
    // fails on writing, and the script goes on to a normal exit, so status 2 can only come from
    // the output.
    auto r = support::run_headless(dir, "AB1CD<Enter>2<Enter><wait 1><Space><wait 1>cq<wait 3><Esc><wait 1><Esc>3<Enter>",
                                   {"--output", "/dev/full"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("zavuziza: output file /dev/full: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace

namespace {

// The call sign file in the current directory is never a recording's
// target, by any spelling or link, whether it exists yet or not.
TEST(Executable, OutputThatIsTheCallSignFileIsRefusedAndTheFileKept) {
    support::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    const std::string absolute = (dir / "CALLSIGN.TXT").string();
    // "absolute" is not a file name but a mark, replaced below by the full path.
    for (const char* output : {"CALLSIGN.TXT", "sub/../CALLSIGN.TXT", "link.wav", "absolute"}) {
        for (bool exists : {true, false}) {
            // Each round starts without file or link; the hard link could not be made over one
            // left from the round before.
            std::filesystem::remove(dir / "CALLSIGN.TXT");
            std::filesystem::remove(dir / "link.wav");
            if (exists) {
                dir.write("CALLSIGN.TXT", "AB1CD\n");
                std::filesystem::create_hard_link(dir / "CALLSIGN.TXT", dir / "link.wav");
            } else if (std::string(output) == "link.wav") {
                // Without the file there is nothing to link to, and link.wav would be an ordinary
                // new recording.
                continue;
            }
            std::string target = std::string(output) == "absolute" ? absolute : output;
            auto r = support::run_exe({"--headless", "--output", target, "--script", "3<Enter>"}, dir);
            EXPECT_EQ(r.status, 2) << target << ": " << r.err;
            EXPECT_NE(r.err.find("CALLSIGN.TXT"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            // A refused run may neither remove the file nor make one that was not there.
            EXPECT_EQ(std::filesystem::exists(dir / "CALLSIGN.TXT"), exists) << target;
            if (exists) {
                // "AB1CD" and its line end are 6 bytes; a file opened for writing before the
                // refusal would be cut to 0.
                EXPECT_EQ(std::filesystem::file_size(dir / "CALLSIGN.TXT"), 6u) << target;
            }
        }
    }
}

}  // namespace

namespace {

// The terminal's own screens with the script used up: once nothing new can
// reach the program (the input has played, the text has gone out), the PC
// switches off; a transmission in progress goes on.
TEST(Executable, ScreensWithNothingMoreToComeSwitchOff) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::string wav = (dir / "tone.wav").string();
    {
        // 16,000 samples at 8,000 a second: two seconds of tone, long over before any time limit
        // used below.
        std::vector<short> tone(16000);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = short(8000 * std::sin(2 * M_PI * 857.8 * double(i) / 8000));
        support::write_wav(wav, tone, 8000);
    }
    const std::string nothing_more = "zavuziza: nothing more can happen: the script is used up and the PC waits for a key\n";
    const std::string time_up = "zavuziza: the PC's time is up (--max-seconds)\n";
    // says refers to one of the two strings above, which must outlive the table.
    struct Case {
        const char* script;
        std::vector<std::string> extra;
        const std::string& says;
    } cases[] = {
        {"2<Enter>", {}, nothing_more},
        {"2<Enter>", {"--input", wav}, nothing_more},
        {"2<Enter>", {"--input", wav, "--tone", "1500", "--rx-ppm", "100"}, nothing_more},
        {"1<Enter>", {"--input", wav}, nothing_more},
        {"2<Enter><wait 1><F6>", {"--input", wav}, nothing_more},
        {"2<Enter><wait 1><Space>", {"--input", wav}, nothing_more},
        {"2<Enter><wait 1><Space>e   e", {}, nothing_more},
        {"2<Enter><wait 1><Space><F3>", {}, time_up},  // the tune-up's block goes on
    };
    for (const Case& c : cases) {
        std::vector<std::string> extra = c.extra;
        // Both endings give status 3, so only the message tells a PC that had nothing more to do
        // from one that ran into the 100 seconds.
        extra.insert(extra.end(), {"--max-seconds", "100"});
        auto r = support::run_headless(dir, c.script, extra);
        EXPECT_EQ(r.status, 3) << c.script;
        EXPECT_EQ(r.err, c.says) << c.script;
    }
    // The same ending must be found when the PC keeps pace with the real clock.
    auto r = support::run_exe({"--realtime", "--input", wav, "--script", "2<Enter>", "--max-seconds", "30"}, dir);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, nothing_more);
}

// A text left to send when the script ends goes out whole, spaces and all,
// as it does when the script leaves the screen itself afterwards.
TEST(Executable, TextLeftToSendGoesOutBeforeTheSwitchOff) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    // Returns how many samples are not silent, so two recordings with different lengths of silence
    // can still be compared by what was sent.
    auto sound_in = [&](const std::string& script, int status) {
        std::string wav = (dir / "tx.wav").string();
        auto r = support::run_headless(dir, script, {"--output", wav, "--max-seconds", "100"});
        EXPECT_EQ(r.status, status) << r.err;
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        std::vector<short> samples(size_t(info.frames));
        sf_read_short(f, samples.data(), sf_count_t(samples.size()));
        sf_close(f);
        return std::count_if(samples.begin(), samples.end(), [](short s) { return s != 0; });
    };
    // The long run of spaces makes a pause in the sound with text still to come, which must not be
    // taken for the end.
    const std::string text = "2<Enter><wait 1><Space>e          e";
    auto sent = sound_in(text, 3);
    EXPECT_GT(sent, 0);
    // The second script waits long enough for the text, then leaves by the menu with status 0. An
    // equal count means the switch-off cut nothing away.
    EXPECT_EQ(sent, sound_in(text + "<wait 30><Esc><wait 1><Esc>3<Enter>", 0));
}

}  // namespace
