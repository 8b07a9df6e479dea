// The terminal started as an operator would, headless, with a script.
#include <gtest/gtest.h>

#include "support/run.h"
#include "support/screen_files.h"

namespace {

const std::string kPrompt = "         Input Call Sign (figs, Lets or '/')     :";

// Rows count from 0 here, so rows[0] is the top line of the screen. The size check keeps the
// indexing below within the dump; when it fails it leaves only this helper, not the test that
// called it.
void expect_menu(const std::vector<std::string>& rows, const std::string& what) {
    ASSERT_EQ(rows.size(), 25u) << what;
    EXPECT_EQ(rows[0], "                   Z A V U Z I Z A") << what;
    EXPECT_EQ(rows[1], "") << what;
    EXPECT_EQ(rows[2], "Do You Want :") << what;
    EXPECT_EQ(rows[3], "1. Scope Display.") << what;
    EXPECT_EQ(rows[4], "2. (Field) Hellschreiber") << what;
    EXPECT_EQ(rows[5], "3. Exit Program.") << what;
    EXPECT_EQ(rows[6], "") << what;
    // rfind from position 0 is a test for the prefix, so whatever follows the prompt on its row is
    // accepted.
    EXPECT_EQ(rows[7].rfind("Enter n <ret> :", 0), 0u) << what;
}

}  // namespace

TEST(Startup, FirstStartAsksForTheCallSignAndKeepsIt) {
    support::TempDir dir;
    // The waits let the program reach the prompt, and then the menu, before each dump. The closing
    // 3 picks Exit Program, so the run ends by itself and not at the 60 second limit.
    auto r = support::run_headless(dir, "<wait 0.5><text prompt.txt>ab1/cd<Enter><wait 0.5><text menu.txt>3<Enter>",
                                   {"--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(support::read_file(dir / "CALLSIGN.TXT"), "AB1/CD\n");
    auto prompt = support::read_text_dump(dir / "prompt.txt");
    ASSERT_EQ(prompt.size(), 25u);
    EXPECT_EQ(prompt[19], kPrompt);
    for (int row = 0; row < 25; ++row) {
        if (row != 19) {
            EXPECT_EQ(prompt[row], "") << "row " << row + 1;
        }
    }
    expect_menu(support::read_text_dump(dir / "menu.txt"), "menu");
}

TEST(Startup, TheFileDecidesWhetherThePromptComes) {
    struct {
        const char* file;
        // A single letter brings the prompt; W1AW does not, nor does a line in lower case with a
        // second word after the call.
        bool prompt;
    } const cases[] = {{"X\n", true}, {"W1AW\n", false}, {"g4abc extra\n", false}};
    for (auto c : cases) {
        support::TempDir dir;
        dir.write("CALLSIGN.TXT", c.file);
        auto r = support::run_headless(dir, "<wait 0.5><text first.txt>", {"--max-seconds", "2"});
        // The script never leaves the program, so the run lasts until the 2 second limit and ends
        // with status 3, not 0.
        EXPECT_EQ(r.status, 3) << r.err;
        auto rows = support::read_text_dump(dir / "first.txt");
        if (c.prompt) {
            EXPECT_EQ(rows[19], kPrompt) << c.file;
        } else {
            expect_menu(rows, c.file);
        }
        EXPECT_EQ(support::read_file(dir / "CALLSIGN.TXT"), c.file) << "the file is only read";
    }
}

TEST(Startup, MenuEntriesSelectByNumberInAnyBase) {
    // 01 is octal 1 (the scope), 0x2 hexadecimal 2 (the receive screen);
    // each mode is left with ESC and the menu comes back.
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "W1AW\n");
    auto r = support::run_headless(dir,
                                   "01<Enter><wait 1><shot scope.png><Esc><wait 1><text back1.txt>"
                                   "0x2<Enter><wait 1><shot receive.png><Esc><wait 1><text back2.txt>3<Enter>",
                                   {"--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    const uint32_t white = support::rgb6(63, 63, 63);
    auto scope = support::read_png(dir / "scope.png");
    EXPECT_EQ(scope.at(320, 127), white) << "the scope's axis";
    auto receive = support::read_png(dir / "receive.png");
    // This pixel tells the two screens apart: white here, and not white in the scope's picture, as
    // the next check shows.
    EXPECT_EQ(receive.at(128, 64), white) << "the receive screen's scope frame";
    EXPECT_NE(scope.at(128, 64), white);
    expect_menu(support::read_text_dump(dir / "back1.txt"), "after the scope");
    expect_menu(support::read_text_dump(dir / "back2.txt"), "after receiving");
}

TEST(Startup, UnwritableDirectoryShowsTheMessagesAndGoesOnWithTheCallSignInMemory) {
    // /sys refuses new files even to root. The dumps go elsewhere.
    support::TempDir dumps;
    // Paths inside the temporary directory, since a bare name would be looked up in /sys, where
    // the program runs.
    auto d = [&](const char* name) { return (dumps / name).string(); };
    // x, y and z each answer one "Press any key" message: two come before the prompt and one after
    // the entry. The dump before each key catches the message while it still waits.
    std::string script = "<wait 0.5><text " + d("1.txt") + ">x<wait 0.5><text " + d("2.txt") + ">y<wait 0.5><text " +
                         d("3.txt") + ">ab1cd<Enter><wait 0.5><text " + d("4.txt") + ">z<wait 0.5><text " +
                         d("5.txt") + ">3<Enter>";
    auto r = support::run_exe({"--headless", "--script=" + script, "--max-seconds", "60"}, "/sys");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cannot = "Cannot open file CALLSIGN.TXT", press = "Press any key to return   :";
    auto first = support::read_text_dump(dumps / "1.txt");
    EXPECT_EQ(first[0], cannot);
    EXPECT_EQ(first[1], press);
    auto second = support::read_text_dump(dumps / "2.txt");
    // The key x is not echoed and no new line is started, so the second message runs on from the
    // last row of the first.
    EXPECT_EQ(second[1], press + cannot) << "the second message follows at the cursor";
    EXPECT_EQ(second[2], press);
    EXPECT_EQ(support::read_text_dump(dumps / "3.txt")[19], kPrompt);
    auto after_entry = support::read_text_dump(dumps / "4.txt");
    EXPECT_EQ(after_entry[19], kPrompt + "ab1cd");
    EXPECT_EQ(after_entry[20], cannot);
    EXPECT_EQ(after_entry[21], press);
    expect_menu(support::read_text_dump(dumps / "5.txt"), "menu");
}
