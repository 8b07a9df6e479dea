// The calls heard end to end: the terminal's own transmitter sends a CQ,
// the recording of it is decoded with --calls, and the call is in the file
// with the dial plus the tone.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/run.h"

namespace {

std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(CallsHeardRun, ACqSentByTheTerminalIsHeardInItsRecording) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "W1AW\n");
    // Receive screen, space to transmit, the CQ, ESC back, ESC to the menu.
    const support::ExeResult sent = support::run_headless(
        dir, "2<Enter><wait 1><Space><wait 0.5>CQ CQ DE AB1CD AB1CD K<wait 14><Esc><wait 1><Esc><wait 0.5>3<Enter>",
        {"--output", "tx.wav", "--max-seconds", "60"});
    ASSERT_EQ(sent.status, 0) << sent.err;

    const support::ExeResult r = support::run_exe({"--decode", "tx.wav", "--calls", "calls.txt", "--dial", "14063000",
                                                   "--start-time", "2024-03-01T14:05:00Z"},
                                                  dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> calls = file_lines(dir / "calls.txt");
    ASSERT_EQ(calls.size(), 1u) << (calls.empty() ? "none" : calls[0]);
    const std::regex form(R"(2024-03-01T14:05:[0-5][0-9]Z\t14063858\tAB1CD\t.*DE AB1CD AB1CD K.*)");
    EXPECT_TRUE(std::regex_match(calls[0], form)) << calls[0];
    // The text beside the tape holds the line it was heard in.
    std::ifstream text(dir / "tx.txt");
    const std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("AB1CD"), std::string::npos) << all;
}

}  // namespace
