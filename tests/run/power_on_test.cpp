/*
 * Switches on the simulated PC in this process with a small test program in place of the real one,
 * and checks the exit status, the text on standard error and the files left behind. The programs
 * reach the PC through Machine::current() and pass what they saw to the test through static
 * variables, which are read after run_power_on has returned. Status 0 or 1 comes from the program,
 * 2 means a bad option or file, and 3 means that the PC was switched off from outside.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "sbcard/sbcard.h"
#include "support/run.h"
#include "support/screen_files.h"
#include "support/wav_file.h"

namespace {

using pc::Machine;

// Sets the characters alone, from column 0, and leaves the rest of the row as it was. A shorter
// text would therefore leave the tail of a longer one standing, and the text must fit in the row,
// as nothing here wraps it.
void put_text(int row, const std::string& text) {
    Machine& m = Machine::current();
    for (size_t i = 0; i < text.size(); ++i) m.vga.cell(int(i), row).ch = uint8_t(text[i]);
}

// Waits for a key as the BIOS service does: a checkpoint, then the buffer.
uint16_t wait_key() {
    Machine& m = Machine::current();
    // The checkpoint comes before every look at the buffer, the first included, and the PC idles
    // only after finding the buffer empty.
    for (m.checkpoint(); !m.keyboard.has_key(); m.checkpoint()) m.idle();
    return m.keyboard.pop();
}

// Shows a heading, then echoes what is typed on row 3 until 'q' (status 1)
// or Enter (status 0).
void echo_program() {
    // The blanks at the end are there on purpose: the tests expect the row to be printed as "ECHO"
    // without them.
    put_text(0, "ECHO   ");
    std::string typed;
    for (;;) {
        // The key arrives as 16 bits and the cast keeps the low byte, which holds the character.
        char c = char(wait_key());
        // The two ending keys are tested before the character is added, so neither is ever shown
        // on the screen.
        if (c == 'q') dos_exit(1);
        if (c == '\r') dos_exit(0);
        typed += c;
        put_text(3, typed);
    }
}

// Changes its screen at 0.5 s and 1.5 s of the PC's time.
void timed_program() {
    Machine& m = Machine::current();
    put_text(0, "power-on");
    // The times are counted from power-on, not from the last wait, so the second change comes at
    // 1.5 s and not at 2 s.
    m.wait_until(pc::seconds(0.5));
    put_text(1, "half a second");
    m.wait_until(pc::seconds(1.5));
    put_text(2, "one and a half");
    m.wait_until(pc::seconds(2));
}

// Stands in where the options must be refused before the program starts. It records a failure and
// returns, so the checks after it still run.
void never_runs() { ADD_FAILURE() << "the program ran despite a bad option"; }

TEST(PowerOn, TextActionSavesTheScreenAsItStandsThen) {
    support::TempDir dir;
    // The script waits one second, which falls between the program's changes at 0.5 s and 1.5 s.
    // The file must therefore hold the first two rows and not the third, although the program goes
    // on to write it.
    auto r = support::run_power_on({"--headless", "--script", "<wait 1><text " + (dir / "a.txt").string() + ">"},
                                   timed_program);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected(25);
    expected[0] = "power-on";
    expected[1] = "half a second";
    EXPECT_EQ(support::read_text_dump(dir / "a.txt"), expected);
}

TEST(PowerOn, StatusOneWritesTheNonBlankRowsToStandardError) {
    // The two blanks inside the row must survive, while the one typed just before q is trimmed
    // from its end. Rows 1 and 2 are blank and leave no empty lines between the heading and the
    // echo.
    auto r = support::run_power_on({"--headless", "--script", "ab  c q"}, echo_program);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ECHO\nab  c\n");
}

TEST(PowerOn, StatusZeroIsQuiet) {
    // The screen holds the same kind of text as in the test before, but a program that ends well
    // has it kept off standard error.
    auto r = support::run_power_on({"--headless", "--script", "ab<Enter>"}, echo_program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(PowerOn, UsedUpScriptEndsWithStatusThree) {
    // Without Enter or q the program would wait for ever for its next key. Simulated time brings
    // none, so the PC has to notice this by itself.
    auto r = support::run_power_on({"--headless", "--script", "ab"}, echo_program);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "zavuziza: nothing more can happen: the script is used up and the PC waits for a key\n");
}

TEST(PowerOn, MaxSecondsSwitchesOffWithStatusThree) {
    static pc::Nanos last_seen;
    // The variable is static because the program is a lambda that captures nothing. It is set
    // again here so that a value left by an earlier run cannot pass for this one, and -1 shows
    // that the program never ran.
    last_seen = -1;
    auto r = support::run_power_on({"--headless", "--max-seconds", "2.5"}, [] {
        Machine& m = Machine::current();
        for (;;) {
            last_seen = m.now();
            m.wait_until(m.now() + pc::ms(100));
        }
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("--max-seconds"), std::string::npos) << r.err;
    // The program notes the time at 0, 100, 200 ms and so on. The switch-off at 2500 ms comes
    // before that time can be noted, which leaves 2400. The exact figure relies on the simulated
    // clock of a headless run.
    EXPECT_EQ(last_seen, pc::ms(2400));
}

TEST(PowerOn, CardFollowsTheOptions) {
    // The settings are copied out while the PC exists, for the test to read after the run. With no
    // card there is nothing to copy, so had_card is what the second run is judged by.
    static std::optional<pc::SoundCardConfig> seen;
    static bool had_card;
    auto look = [] {
        Machine& m = Machine::current();
        had_card = m.card() != nullptr;
        if (had_card) seen = m.card()->config();
    };
    ASSERT_EQ(support::run_power_on({"--headless", "--card", "A240 I7 D3 H6", "--dsp-version", "4.13"}, look).status,
              0);
    // An assertion that ends the test, because the lines below read the optional and it is empty
    // when no card was found.
    ASSERT_TRUE(had_card);
    EXPECT_EQ(seen->base, 0x240);
    // The line I7 is the third of I2, I5, I7 and I10 and so sets bit 2, which is 0x04. The
    // channels set the bits of their own numbers: D3 gives 0x08 and H6 gives 0x40, together 0x48.
    EXPECT_EQ(seen->interrupt_setup, 0x04);
    EXPECT_EQ(seen->dma_setup, 0x48);
    EXPECT_EQ(seen->version_major, 4);
    EXPECT_EQ(seen->version_minor, 13);

    ASSERT_EQ(support::run_power_on({"--headless", "--no-card"}, look).status, 0);
    EXPECT_FALSE(had_card);
}

TEST(PowerOn, ShotShowsThePaletteAndColourTableColours) {
    support::TempDir dir;
    auto draw = [] {
        Machine& m = Machine::current();
        m.vga.set_mode(pc::Vga::Mode::graphics640x480);
        // Draws sixteen upright bars, one for each colour number: 640 / 40 = 16, so x from 0 to 39
        // has colour 0 and x from 600 to 639 has colour 15.
        for (int y = 0; y < pc::Vga::kHeight; ++y)
            for (int x = 0; x < pc::Vga::kWidth; ++x) m.vga.set_pixel(x, y, uint8_t(x / 40));
        // Colour 6 shows colour table entry 0x14, which now holds another
        // colour; colour 2 now goes to entry 0x3F.
        m.vga.set_dac(0x14, 10, 20, 30);
        m.vga.set_palette(2, 0x3F);
        // Keeps the picture up until the script has taken its shot. The x after the shot in the
        // script is the key that lets the program end.
        wait_key();
    };
    auto r = support::run_power_on({"--headless", "--script", "<shot " + (dir / "s.png").string() + ">x"}, draw);
    ASSERT_EQ(r.status, 0) << r.err;
    support::Picture p = support::read_png(dir / "s.png");
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    using support::rgb6;
    // The parts of a colour run from 0 to 63, as in the colour table. Two entries differ from the
    // usual sixteen colours: number 2 is now white, through its new palette entry, and number 6
    // has the 10, 20, 30 set above.
    const std::array<uint32_t, 16> expected = {
        rgb6(0, 0, 0),    rgb6(0, 0, 42),   rgb6(63, 63, 63), rgb6(0, 42, 42),   rgb6(42, 0, 0),   rgb6(42, 0, 42),
        rgb6(10, 20, 30), rgb6(42, 42, 42), rgb6(21, 21, 21), rgb6(21, 21, 63),  rgb6(21, 63, 21), rgb6(21, 63, 63),
        rgb6(63, 21, 21), rgb6(63, 21, 63), rgb6(63, 63, 21), rgb6(63, 63, 63),
    };
    for (int c = 0; c < 16; ++c) {
        // Looks at the top left and the bottom right pixel of each bar, so a picture that is
        // shifted, or cut short at the last column or row, fails as well.
        EXPECT_EQ(p.at(c * 40, 0), expected[c]) << "colour " << c;
        EXPECT_EQ(p.at(c * 40 + 39, 479), expected[c]) << "colour " << c;
    }
}

// A file that cannot be made, and one whose writes fail (a full disk).
TEST(PowerOn, UnwritableShotOrTextIsAnError) {
    // Opening /dev/full works and each write to it then fails for lack of space, so these items
    // test the writing, while the paths in a missing folder test the opening.
    for (const char* item : {"<shot /nonexistent/dir/s.png>", "<shot /dev/full>", "<text /nonexistent/dir/t.txt>",
                             "<text /dev/full>"}) {
        auto r = support::run_power_on({"--headless", "--script", std::string(item) + "x"}, echo_program);
        EXPECT_EQ(r.status, 2) << item;
        // Both "<shot " and "<text " are six characters long, so what is left is the path and the
        // closing bracket, which the next line drops.
        std::string file = std::string(item).substr(6);
        file.pop_back();
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        // The first line end must be the last character, so the message is exactly one line. An
        // empty text would pass this check by wrap-around, but the search before it rules that
        // out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(PowerOn, OptionErrorsEndWithStatusTwoAndOneLine) {
    support::TempDir dir;
    // The length is given because a string made from the literal alone would stop at the NUL in
    // its middle.
    const std::string nul_script = dir.write("nul.txt", std::string("<shot a\0b.png>", 15)).string();
    std::string long_script;
    // Each wait is accepted by itself, but 9300 of them make 9.3e9 s. That is 9.3e18 ns, more than
    // the 9.22e18 a signed 64-bit count can hold, so the sum has to be checked and not just each
    // item.
    for (int i = 0; i < 9300; ++i) long_script += "<wait 1000000>";
    // Only a telling piece of each message is asked for. Among the waits, a 1 with 309 zeros is
    // too large for a double, while the tiny one with 320 zeros after the point must be let
    // through, so that the complaint names the wait of 2000000 behind it. The line break inside a
    // card setting is shown as a question mark, which keeps the message on one line.
    struct Case {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--scale"}, "--scale"},
        {{"--scale", "0"}, "--scale 0"},
        {{"--scale", "2x"}, "--scale 2x"},
        {{"--scale", "17"}, "--scale 17"},
        {{"--max-seconds", "0"}, "--max-seconds 0"},
        {{"--max-seconds", "-3"}, "--max-seconds -3"},
        {{"--max-seconds", "nan"}, "--max-seconds nan"},
        {{"--max-seconds", "1", "--max-seconds", "2"}, "--max-seconds"},
        {{"--card", "A220 I4 D1"}, "--card \"A220 I4 D1\": I4: the interrupt line is one of I2, I5, I7, I10"},
        {{"--card", "A220 I9 D1"}, "I9: the interrupt line is one of I2, I5, I7, I10"},
        {{"--card", "A220 I5 D1 H1"}, "H1: the 16-bit DMA channel is one of H5, H6, H7"},
        {{"--card", "A220 I5 D1 H5 T1"}, "T1: the card type is T6 (the 16-bit card"},
        {{"--card", "A220 I5 D1 H5 T3"}, "T3: the card type is T6 (the 16-bit card"},
        {{"--card", "A220 D4"}, "D4: the 8-bit DMA channel is one of D0, D1, D3"},
        {{"--card", "hello"}, "hello: the 16-bit DMA channel is one of H5, H6, H7"},
        {{"--card", "A220 Q5"}, "Q5: not a setting; the settings are A, I, D, H and T"},
        {{"--card", "I5 D1"}, "--card \"I5 D1\": the base port A is missing"},
        {{"--card", "A220\nI9"}, "--card \"A220?I9\": I9: the interrupt line"},
        {{"--dsp-version", "4"}, "--dsp-version"},
        {{"--dsp-version", "4.5"}, "--dsp-version"},
        {{"--dsp-version", "four.05"}, "--dsp-version"},
        {{"--script", "@/nonexistent/keys.txt"}, "/nonexistent/keys.txt"},
        {{"--script", "@"}, "--script"},
        {{"--headless", "--script", "ab<Bogus>"}, "<Bogus>"},
        {{"--headless", "--script", "<wait soon>"}, "<wait soon>"},
        {{"--headless", "--script", "<wait 1" + std::string(309, '0') + ">"}, "<wait 1000"},
        {{"--headless", "--script", "<wait 0." + std::string(320, '0') + "1>x<wait 2000000>"}, "<wait 2000000>"},
        {{"--headless", "--script", long_script}, "add up"},
        {{"--headless", "--script", "@" + nul_script}, "NUL"},
    };
    for (const Case& c : cases) {
        auto r = support::run_power_on(c.args, never_runs);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err.rfind("zavuziza: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

// The output file is created at power-on, so naming the input again, by any
// spelling or link, would wipe the recording: refused before anything opens.
TEST(PowerOn, OutputThatIsTheInputFileIsRefusedAndTheFileKept) {
    support::TempDir dir;
    const std::string recording = "RIFF and the rest of a recording";
    const std::filesystem::path input = dir.write("rx.wav", recording);
    // The folder has to exist for the spelling through sub/.. to lead back to the recording.
    std::filesystem::create_directory(dir / "sub");
    // A hard link is the same file under a name that no tidying of the path turns into the first,
    // so comparing paths is not enough to find it out.
    std::filesystem::create_hard_link(input, dir / "link.wav");
    for (const std::filesystem::path& output :
         {input, dir / "sub" / ".." / "rx.wav", dir / "link.wav"}) {
        auto r = support::run_power_on({"--headless", "--input", input.string(), "--output", output.string()},
                                       never_runs);
        EXPECT_EQ(r.status, 2) << output;
        EXPECT_NE(r.err.find("--output"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // Opening the file for output would have cut it to nothing, so an unchanged length shows
        // that it was refused in time.
        EXPECT_EQ(std::filesystem::file_size(input), recording.size()) << output;
    }
}

TEST(PowerOn, ScriptFromFile) {
    support::TempDir dir;
    // Line ends in a script file type nothing. Were they taken as Enter, the program would end
    // with status 0 after "ab" and never reach the q.
    dir.write("keys.txt", "ab\nc\nq\n");
    auto r = support::run_power_on({"--headless", "--script", "@" + (dir / "keys.txt").string()}, echo_program);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ECHO\nabc\n");
}

}  // namespace

namespace {

TEST(PowerOn, CardFromBlasterUnlessGiven) {
    static uint16_t base;
    auto look = [] { base = pc::Machine::current().card()->config().base; };
    // The variable is set in this process, where the PC is also switched on, so it stays in force
    // for later runs until it is unset.
    setenv("BLASTER", "A260 I5 D1 H5 T6", 1);
    EXPECT_EQ(support::run_power_on({"--headless"}, look).status, 0);
    EXPECT_EQ(base, 0x260);
    EXPECT_EQ(support::run_power_on({"--headless", "--card", "A280 I5 D1"}, look).status, 0);
    EXPECT_EQ(base, 0x280);
    unsetenv("BLASTER");
    EXPECT_EQ(support::run_power_on({"--headless"}, look).status, 0);
    EXPECT_EQ(base, 0x220);

    setenv("BLASTER", "A220 I5 D1 H5 T3", 1);
    auto r = support::run_power_on({"--headless"}, never_runs);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zavuziza: the BLASTER variable \"A220 I5 D1 H5 T3\": T3: the card type is T6 (the 16-bit card, "
                     "the only card this PC holds; T6 when left out)\n");
    // The variable still holds the setting just refused. With --card given it must not even be
    // complained about.
    EXPECT_EQ(support::run_power_on({"--headless", "--card", "A240 I5 D1"}, look).status, 0)
        << "--card stands in for the variable";
    EXPECT_EQ(base, 0x240);
    unsetenv("BLASTER");
}

}  // namespace

namespace {

// The program only looks at the clock and returns, so the run in real time takes no longer than it
// needs to start.
TEST(PowerOn, HeadlessTimeIsSimulatedUnlessRealtime) {
    static bool simulated;
    auto look = [] { simulated = pc::Machine::current().clock().simulated(); };
    ASSERT_EQ(support::run_power_on({"--headless"}, look).status, 0);
    EXPECT_TRUE(simulated);
    ASSERT_EQ(support::run_power_on({"--realtime"}, look).status, 0);
    EXPECT_FALSE(simulated);
}

}  // namespace

namespace {

constexpr int16_t kMark = 1000;  // every sample of the recording
// Shared between the capturing program, which cannot hand back a result because it never returns,
// and the test, which reads it after the PC is off.
int marks_heard;

// The receiver's capture loop, counting the recording's samples as they
// reach the program (the card's automatic gain moves their level; silence
// stays 0).
void capture_for_ever() {
    marks_heard = 0;
    // The same rate as the recording's, so that the count of samples read can be compared with the
    // count written to the file.
    basesamplerate = 7844;
    decim = 1;
    initdsp_rx();
    for (;;)
        if (getdat() != 0) ++marks_heard;
}

// Headless, once the script is used up and the input has played to its end
// (or there is none), nothing new can reach a program that captures: the PC
// switches off, after the input's last sample has reached the program.
TEST(PowerOn, CaptureWithNothingMoreToComeSwitchesOff) {
    support::TempDir dir;
    const std::string wav = (dir / "marks.wav").string();
    // Half a second of sound: 3922 samples, none of them zero, so each one that arrives is counted
    // once.
    support::write_wav(wav, std::vector<int16_t>(7844 / 2, kMark), 7844);
    // In real time a loaded test machine may hold the program off for
    // longer than the card's ring, and some marks are then lost: only the
    // switch-off is exact there.
    struct Case {
        // The number heard must lie between heard - may_lose and heard. Where may_lose is left at
        // 0 that means exactly heard; the run in real time may count anything from 1961 to 3922.
        // In the row with a script, the input ends at 0.5 s and the key comes at 2 s, and the wait
        // between them must add no marks.
        std::vector<std::string> args;
        int heard;
        int may_lose = 0;
    } cases[] = {
        {{"--headless"}, 0},
        {{"--headless", "--input", wav}, 7844 / 2},
        {{"--headless", "--input", wav, "--script", "<wait 2>x"}, 7844 / 2},
        {{"--realtime", "--input", wav}, 7844 / 2, 7844 / 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A limit in case the PC fails to switch itself off. It would also end the run with status
        // 3, so it is the message checked below that tells the two apart.
        args.insert(args.end(), {"--max-seconds", "20"});
        auto r = support::run_power_on(args, capture_for_ever);
        EXPECT_EQ(r.status, 3) << args[0] << " " << args.size();
        EXPECT_EQ(r.err, "zavuziza: nothing more can happen: the script is used up and the PC waits for a key\n");
        EXPECT_LE(marks_heard, c.heard) << args.size();
        EXPECT_GE(marks_heard, c.heard - c.may_lose) << args.size();
    }
}

}  // namespace
