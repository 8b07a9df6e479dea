// The calls heard end to end: the terminal's own transmitter sends a CQ,
// the recording of it is decoded with --calls, and the call is in the file
// with the dial plus the tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "support/hell_station.h"
#include "support/run.h"
#include "support/wav_file.h"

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

// DE CALL CALL at +3 dB in the program's own font, each sending a recording
// of its own with noise of its own: at least 95 % of them heard, and no
// call that was not sent. ZAVUZIZA_CALLS_SENDINGS sets how many (40).
TEST(CallsHeardRun, AtThreeDecibelsNineteenSendingsInTwentyAreHeard) {
    int sendings = 40;
    if (const char* n = std::getenv("ZAVUZIZA_CALLS_SENDINGS")) sendings = std::max(1, std::atoi(n));
    support::TempDir dir;
    std::vector<std::string> args = {"--decode"};
    for (int i = 0; i < sendings; ++i) {
        hell::Conditions c;
        c.snr_db = 3;
        c.seed = uint32_t(1000 + i);
        c.late_values = i % 14;
        const std::string name = "cq" + std::to_string(i) + ".wav";
        support::write_wav(dir / name, hell::station_audio(hell::own_station_font(), "CQ CQ DE AB1CD AB1CD K", c),
                           21446);
        args.push_back(name);
    }
    for (const char* a : {"--calls", "calls.txt", "--dial", "14063000"}) args.push_back(a);
    const support::ExeResult r = support::run_exe(args, dir, {std::chrono::seconds(600)});
    ASSERT_EQ(r.status, 0) << r.err;
    int heard = 0;
    std::vector<std::string> wrong;
    for (const std::string& line : file_lines(dir / "calls.txt"))
        (line.find("\tAB1CD\t") != std::string::npos ? heard++ : (wrong.push_back(line), 0));
    std::printf("DE CALL CALL at +3 dB: %d of %d sendings heard, %zu wrong calls\n", heard, sendings, wrong.size());
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_GE(heard * 100, sendings * 95) << heard << " of " << sendings;
}

// Noise alone, at the level a -3 dB signal has around it, an hour a
// recording: no call heard. ZAVUZIZA_NOISE_HOURS sets how long (0.25).
TEST(CallsHeardRun, NoiseAloneMakesNoCall) {
    double hours = 0.25;
    if (const char* h = std::getenv("ZAVUZIZA_NOISE_HOURS")) hours = std::max(0.01, std::atof(h));
    support::TempDir dir;
    std::vector<std::string> args = {"--decode"};
    constexpr double kSpaceSeconds = 0.4;  // a space: 7 blank columns
    for (int i = 0; hours > 0; ++i, hours -= 1) {
        hell::Conditions c;
        c.snr_db = -3;
        c.noise_reference = c.amplitude;
        c.seed = uint32_t(77 + i);
        const std::string name = "noise" + std::to_string(i) + ".wav";
        const size_t spaces = size_t(std::min(hours, 1.0) * 3600 / kSpaceSeconds);
        support::write_wav(dir / name, hell::station_audio(hell::own_station_font(), std::string(spaces, ' '), c), 21446);
        args.push_back(name);
    }
    for (const char* a : {"--calls", "calls.txt", "--dial", "14063000"}) args.push_back(a);
    const support::ExeResult r = support::run_exe(args, dir, {std::chrono::seconds(3600)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> calls = file_lines(dir / "calls.txt");
    EXPECT_TRUE(calls.empty()) << calls.size() << " false calls, the first: " << calls.front();
    // The reader read something of the noise: characters, mostly unsure.
    size_t characters = 0;
    for (int i = 0; std::filesystem::exists(dir / ("noise" + std::to_string(i) + ".txt")); ++i)
        for (const std::string& line : file_lines(dir / ("noise" + std::to_string(i) + ".txt")))
            for (char ch : line.substr(line.rfind('\t') + 1)) characters += ch != ' ';
    std::printf("noise alone: %zu characters read, %zu calls\n", characters, calls.size());
}

}  // namespace
