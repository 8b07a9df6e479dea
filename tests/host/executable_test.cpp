#include <gtest/gtest.h>

#include "support/run.h"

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

TEST(Executable, OptionErrorsEndWithStatusTwo) {
    support::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> blaster;
    } cases[] = {
        {{"--bogus"}, std::nullopt},  // the option library's own error
        {{"--scale", "x"}, std::nullopt},
        {{"--headless"}, "A220 I3 D1"},
    };
    for (const Case& c : cases) {
        auto r = support::run_exe(c.args, dir, {.env = {{"BLASTER", c.blaster}}});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("zavuziza: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
