// README's examples of scripted, headless runs, run as printed.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/screen_files.h"

namespace {

const std::string kReadme = support::read_file(std::filesystem::path(ZAVUZIZA_SOURCE_DIR) / "README.md");

// The sh code blocks of one of README's sections ("## NAME" up to the next
// "## "), as printed, line continuations and all.
std::vector<std::string> sh_blocks(const std::string& section) {
    const size_t start = kReadme.find("\n## " + section + "\n");
    if (start == std::string::npos) return {};
    const size_t end = kReadme.find("\n## ", start + 1);
    const std::string text = kReadme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> blocks;
    const std::string open = "\n```sh\n", close = "\n```\n";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t from = at + open.size();
        const size_t to = text.find(close, from - 1);
        if (to == std::string::npos) break;
        blocks.push_back(text.substr(from, to - from + 1));
    }
    return blocks;
}

// RMS of a 16-bit mono recording at full scale 1, and its rate and length.
struct Recording {
    int rate = 0;
    double seconds = 0, rms = 0;
};

Recording read_recording(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return {info.samplerate, double(info.frames) / info.samplerate,
            samples.empty() ? 0 : std::sqrt(sum / double(samples.size()))};
}

// In an empty directory, where build/zavuziza is the built terminal, each
// block runs through the shell as README prints it, in README's order: the
// send example records a transmission with sound in it, the receive
// example receives that recording and saves a screen with the text's dots
// on its band. Nothing else is needed (no recording of one's own, no call
// sign kept from before).
TEST(Readme, HeadlessExamplesRunAsPrintedInOrder) {
    const std::vector<std::string> blocks = sh_blocks("Scripted, headless runs");
    ASSERT_EQ(blocks.size(), 2u) << "README's section of scripted, headless runs has changed: adjust this test";
    support::TempDir dir;
    std::filesystem::create_directory(dir / "build");
    std::filesystem::create_symlink(ZAVUZIZA_EXE, dir / "build/zavuziza");
    for (const std::string& block : blocks) {
        auto r = support::run_exe({"-c", "set -e\n" + block}, dir, {.program = "/bin/sh"});
        EXPECT_EQ(r.status, 0) << block << r.out << r.err;
        EXPECT_EQ(r.err, "") << block;
    }

    const Recording sent = read_recording(dir / "cq.wav");
    EXPECT_EQ(sent.rate, 21446);
    EXPECT_GT(sent.seconds, 5);
    EXPECT_GT(sent.rms, 0.05) << "the transmission is silent";

    ASSERT_TRUE(std::filesystem::exists(dir / "receive.png"));
    const support::Picture shot = support::read_png(dir / "receive.png");
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The band lies below the scope and the key help, which end at row 140.
    int lit = 0;
    for (int y = 140; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) lit += shot.at(x, y) != 0;
    EXPECT_GT(lit, 1000) << "the receive screen's band shows nothing";
    EXPECT_EQ(support::read_file(dir / "CALLSIGN.TXT"), "AB1CD\n");
}

// README's receive example saves the screen before the band (17.1 s of
// signal) wraps and paints the end of the recording over its start.
TEST(Readme, ReceiveExampleSavesTheBandBeforeItWraps) {
    const std::string& readme = kReadme;
    const std::string shot = "<shot receive.png>";
    size_t at = readme.find(shot);
    ASSERT_NE(at, std::string::npos) << "README has no receive example";
    size_t script = readme.rfind("--script '", at);
    ASSERT_NE(script, std::string::npos);
    double waited = 0;
    for (size_t w = readme.find("<wait ", script); w < at; w = readme.find("<wait ", w + 1))
        waited += std::stod(readme.substr(w + 6));
    EXPECT_GT(waited, 0);
    EXPECT_LT(waited, 17.1);
}

// What README's examples and the terminal write at the top of the checkout
// (recordings, screens, tapes) is no change for git to show; the picture in
// docs/ and the fixtures under tests/ are files it keeps.
TEST(Readme, GitIgnoresWhatTheExamplesWriteInTheCheckout) {
    support::ExeOptions git{.program = "/usr/bin/git"};
    if (!std::filesystem::exists(git.program) ||
        support::run_exe({"rev-parse", "--is-inside-work-tree"}, ZAVUZIZA_SOURCE_DIR, git).status != 0)
        GTEST_SKIP() << ZAVUZIZA_SOURCE_DIR << " is not a git checkout";
    const struct {
        const char* path;
        bool ignored;
    } cases[] = {
        {"cq.wav", true},
        {"receive.png", true},
        {"zavuziza-20240301-1405.png", true},
        {"CALLSIGN.TXT", true},
        {"docs/receive.png", false},
        {"tests/fuzz/cases/wav/new_case.wav", false},
        {"tests/fixture.png", false},
    };
    for (const auto& c : cases) {
        auto r = support::run_exe({"check-ignore", "--no-index", "-q", c.path}, ZAVUZIZA_SOURCE_DIR, git);
        EXPECT_EQ(r.status, c.ignored ? 0 : 1) << c.path << r.err;
    }
}

}  // namespace
