#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run.h"

namespace {

// scripts/run builds and runs the tree in build/ of the checkout; from any
// other build (the sanitizers') it would build that one instead.
bool built_by_scripts_run() {
    std::error_code ec;
    return std::filesystem::equivalent(ZAVUZIZA_BINARY_DIR, std::filesystem::path(ZAVUZIZA_SOURCE_DIR) / "build", ec);
}

// The terminal keeps its call sign in the directory scripts/run was called
// from, and a build with nothing to do says nothing.
TEST(ScriptsRun, RunsInTheCallersDirectoryAndIsQuietWhenNothingChanged) {
    if (!built_by_scripts_run()) GTEST_SKIP() << "scripts/run builds " << ZAVUZIZA_SOURCE_DIR << "/build, not this tree";
    support::TempDir dir;
    const std::filesystem::path repo_callsign = std::filesystem::path(ZAVUZIZA_SOURCE_DIR) / "CALLSIGN.TXT";
    const bool repo_had_one = std::filesystem::exists(repo_callsign);
    support::ExeOptions options;
    options.program = std::string(ZAVUZIZA_SOURCE_DIR) + "/scripts/run";
    options.timeout = std::chrono::seconds(300);
    for (int run = 0; run < 2; ++run) {
        auto r = support::run_exe({"--headless", "--script=AB1CD<Enter>3<Enter>"}, dir, options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (run == 1) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "") << "the build spoke although nothing changed";
        }
    }
    std::ifstream file(dir / "CALLSIGN.TXT");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "AB1CD\n");
    EXPECT_EQ(std::filesystem::exists(repo_callsign), repo_had_one);
}

// Without a display, what needs no window goes to the terminal as asked;
// only a run that would open one shows the demonstration instead.
TEST(ScriptsRun, WithoutADisplayTheModesWithoutAWindowRunAsAsked) {
    if (!built_by_scripts_run()) GTEST_SKIP() << "scripts/run builds " << ZAVUZIZA_SOURCE_DIR << "/build, not this tree";
    support::TempDir dir;
    support::ExeOptions options;
    options.program = std::string(ZAVUZIZA_SOURCE_DIR) + "/scripts/run";
    options.timeout = std::chrono::seconds(300);
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--list-rigs"}, "Hamlib Dummy"},
        {{"--decode", (dir / "missing.wav").string()}, "missing.wav"},
        {{"--decode=" + (dir / "missing.wav").string()}, "missing.wav"},
    };
    for (const auto& c : cases) {
        auto r = support::run_exe(c.args, dir, options);
        EXPECT_EQ(r.err.find("there is no display"), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args[0] << ": " << r.out << r.err;
    }
}

}  // namespace
