// The terminal installed into a prefix of its own, as an operator installs
// it, and started from there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "host/run/options.h"
#include "support/run.h"
#include "support/screen_files.h"
#include "transmit/transmit.h"

namespace {

const std::filesystem::path kManPage = std::filesystem::path(ZAVUZIZA_BINARY_DIR) / "doc" / "zavuziza.1.gz";

support::ExeResult run(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir, support::ExeOptions options = {}) {
    options.program = program;
    return support::run_exe(args, dir, options);
}

TEST(Install, PutsTheTerminalWithItsPageEntryAndIconsInThePrefix) {
    support::TempDir dir;
    const std::filesystem::path prefix = dir / "prefix";
    auto installed = run(CMAKE_PROGRAM, {"--install", ZAVUZIZA_BINARY_DIR, "--prefix", prefix.string()}, dir);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

    struct stat exe{};
    ASSERT_EQ(stat((prefix / "bin/zavuziza").c_str(), &exe), 0);
    EXPECT_TRUE(exe.st_mode & S_IXOTH);
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/man/man1/zavuziza.1.gz"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/doc/zavuziza/copyright"));
    for (int size : {32, 48, 64, 128, 256}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        support::Picture icon = support::read_png(prefix / "share/icons/hicolor" / folder / "apps/zavuziza.png");
        EXPECT_EQ(icon.width, size) << folder;
        EXPECT_EQ(icon.height, size) << folder;
    }

    const std::filesystem::path entry = prefix / "share/applications/zavuziza.desktop";
    ASSERT_TRUE(std::filesystem::exists(DESKTOP_FILE_VALIDATE_PROGRAM)) << "desktop-file-utils: run scripts/setup";
    auto valid = run(DESKTOP_FILE_VALIDATE_PROGRAM, {entry.string()}, dir);
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
    std::string text = support::read_file(entry);
    EXPECT_NE(text.find("\nExec=zavuziza\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=zavuziza\n"), std::string::npos) << text;

    // The installed executable on its own: a first start in a fresh
    // directory, the call sign typed, the menu reached and left.
    std::filesystem::create_directory(dir / "station");
    auto r = run((prefix / "bin/zavuziza").string(),
                 {"--headless", "--max-seconds", "60", "--script=AB1CD<Enter><wait 0.5><text menu.txt>3<Enter>"},
                 dir / "station");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(support::read_file(dir / "station/CALLSIGN.TXT"), "AB1CD\n");
    auto menu = support::read_text_dump(dir / "station/menu.txt");
    ASSERT_EQ(menu.size(), 25u);
    EXPECT_EQ(menu[5], "3. Exit Program.");
}

// At 32 x 32 the icon's dots fall on whole pixels: a dot is one pixel wide
// and two high, the glyph cells begin at x = 2 and the two lines' tops at
// y = 4 and y = 18. Every pixel is white where a glyph has a dot and black
// elsewhere, rows counted from the bottom of a line as the glyphs count them.
TEST(Install, IconIsTheNameInTheTransmitGlyphs) {
    support::Picture icon = support::read_png(std::filesystem::path(ZAVUZIZA_BINARY_DIR) / "icons/32x32/zavuziza.png");
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    std::vector<uint32_t> expected(32 * 32, 0x000000);
    const char* lines[] = {"ZAVU", "ZIZA"};
    for (int line = 0; line < 2; ++line)
        for (int ch = 0; ch < 4; ++ch) {
            const int16_t* glyph = hellet[std::string_view(vocab).find(lines[line][ch])];
            for (int col = 0; col < 7; ++col)
                for (int row = 0; row < 5; ++row)
                    if (glyph[col] >> row & 1)
                        for (int dy = 0; dy < 2; ++dy) {
                            int x = 2 + ch * 7 + col, y = 4 + line * 14 + (4 - row) * 2 + dy;
                            expected[size_t(y) * 32 + size_t(x)] = 0xFFFFFF;
                        }
        }
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (icon.at(x, y) != expected[size_t(y) * 32 + size_t(x)] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << icon.at(x, y);
    EXPECT_EQ(wrong, 0);
}

// What man shows of the page: README's reference sections, every option the
// executable declares, and the sections beyond them; troff's warnings would
// mean a badly escaped text.
TEST(Install, ManualPageShowsEveryDeclaredOption) {
    ASSERT_TRUE(std::filesystem::exists(MAN_PROGRAM)) << "man-db: run scripts/setup";
    support::TempDir dir;
    auto r = run(MAN_PROGRAM, {"--warnings", "-l", kManPage.string()}, dir,
                 {.env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", std::nullopt}, {"PAGER", "cat"}}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("ZAVUZIZA(1)", 0), 0u) << r.out.substr(0, 200);
    for (const char* line : {"\nNAME\n       zavuziza - Feld Hellschreiber terminal for amateur radio\n",
                             "\nDESCRIPTION\n", "\nUSING THE TERMINAL\n", "\nTHE WINDOW\n", "\nOPTIONS\n",
                             "\nSCRIPTED, HEADLESS RUNS\n", "\nAUDIO\n", "\nON THE AIR\n", "\nTUNING\n",
                             "\nTHE TAPE\n", "\nSCRIPT\n", "\n       <wait S>\n", "\nEXIT STATUS\n",
                             "\nEXIT STATUS\n       0      ", "\nENVIRONMENT\n       BLASTER\n",
                             "\nFILES\n       CALLSIGN.TXT\n", "\n       --output FILE.wav\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // Monitors are listed without any setting.
    EXPECT_EQ(r.out.find("SDL_AUDIO_INCLUDE_MONITORS"), std::string::npos);
    std::shared_ptr<const CLI::App> declared = host::declared_options();
    for (const CLI::Option* option : declared->get_options()) {
        // The entry's tag begins with the option's first name.
        std::string name = option->get_name(false, true);
        name = name.substr(0, name.find(','));
        EXPECT_NE(r.out.find("\n       " + name), std::string::npos) << name;
    }
}

}  // namespace
