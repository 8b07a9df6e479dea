// --decode --skim: a recording of several signals at once, each Hell signal
// received by a PC of its own at its tone onto a tape of its own, and none
// for the carrier and the CW beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "support/band_signal.h"
#include "support/run.h"
#include "support/screen_files.h"
#include "support/tape_file.h"
#include "support/tape_signal.h"
#include "support/wav_file.h"

namespace {

namespace fs = std::filesystem;

void write_band(const fs::path& path, const band::Band& b, const char* time = "14:05:00") {
    std::vector<float> s = band::make(b);
    std::vector<int16_t> words(s.size());
    for (size_t i = 0; i < s.size(); ++i) words[i] = int16_t(std::clamp(std::lround(s[i]), -32768L, 32767L));
    support::WavLayout layout;
    layout.bext = support::BroadcastTime{"2024-03-01", time};
    support::write_wav(path, words, b.rate_hz, layout);
}

// The tapes in `dir`: tone (from the name) to file.
std::map<int, fs::path> tapes_by_tone(const fs::path& dir) {
    std::map<int, fs::path> out;
    const std::regex name(R"(zavuziza-20240301-14-(\d+)\.png)");
    for (const auto& e : fs::directory_iterator(dir)) {
        std::smatch m;
        const std::string f = e.path().filename().string();
        if (std::regex_match(f, m, name)) out[std::stoi(m[1])] = e.path();
    }
    return out;
}

// Dots lit on a tape's band: something was received.
int lit_dots(const tapecheck::TapeFile& t) {
    int lit = 0;
    for (int y = 0; y < std::min(t.picture.height, 55 * t.lines()); ++y)
        for (int x = 80; x < 680; ++x) lit += t.picture.at(x, y) != 0;
    return lit;
}

TEST(SkimDecode, EachHellSignalGetsItsOwnTapeAtItsToneAndTheCarrierAndCwNone) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    band::Band b;
    b.rate_hz = 48000;
    b.seconds = 40;
    b.noise_rms = 1000;  // the radio's audio some 30 dB under full scale
    // Strong enough for the receiver to paint (it has no gain control of
    // its own: a signal near the noise of a quiet input paints nothing).
    b.hell = {{600, 30, 0}, {1300, 28, 1000}, {2100, 32, -600, 10.0, 25.0}};
    b.carriers = {{950, 30}};
    b.cw = {{1700, 25, 22}};
    write_band(dir / "band.wav", b);
    support::ExeResult r =
        support::run_exe({"--decode", "band.wav", "--skim", "--tape-dir", "tapes", "--text", "band.txt", "--calls",
                          "calls.txt"},
                         dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("band.wav: 3 signals received"), std::string::npos) << r.out;
    const std::map<int, fs::path> tapes = tapes_by_tone(dir / "tapes");
    ASSERT_EQ(tapes.size(), 3u) << r.out << r.err;
    auto it = tapes.begin();
    for (const band::Hell& h : b.hell) {
        const double sent = h.tone_hz * (1 + h.ppm * 1e-6);
        EXPECT_NEAR(it->first, sent, 2.0);
        tapecheck::TapeFile t = tapecheck::read_tape(it->second);
        EXPECT_GE(t.lines(), 1) << it->second;
        EXPECT_GT(lit_dots(t), 5000) << it->second;
        EXPECT_EQ(t.text["Call Sign"], "AB1CD");
        EXPECT_EQ(t.text["Source"], (fs::canonical(dir.path()) / "band.wav").string());
        // Its text beside it.
        fs::path text = it->second;
        text.replace_extension(".txt");
        EXPECT_NE(support::read_file(text).find("DE AB1CD"), std::string::npos) << text;
        ++it;
    }
    // Every signal's lines in the one file, each with its tone, in time
    // order: TIME<TAB>TONE<TAB>TEXT.
    std::istringstream combined(support::read_file(dir / "band.txt"));
    std::string line, last_time;
    std::set<long> tones;
    int read_well = 0;
    while (std::getline(combined, line)) {
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const std::string time = line.substr(0, tab1);
        EXPECT_GE(time, last_time) << "in time order";
        last_time = time;
        tones.insert(std::lround(std::stod(line.substr(tab1 + 1, tab2 - tab1 - 1))));
        read_well += line.find("DE AB1CD", tab2) != std::string::npos;
    }
    EXPECT_EQ(tones.size(), 3u) << support::read_file(dir / "band.txt");
    EXPECT_GE(read_well, 4) << support::read_file(dir / "band.txt");
    // And the call each sends is heard at each one's tone.
    const std::string calls = support::read_file(dir / "calls.txt");
    for (const char* tone : {"\t600.", "\t1301.", "\t2098."})
        EXPECT_NE(calls.find(std::string(tone)), std::string::npos) << tone << " in " << calls;
    EXPECT_NE(calls.find("\tAB1CD\t"), std::string::npos) << calls;
}

}  // namespace

namespace {

// The monitor skims as it listens: its own tape at its tone, and one for
// each signal, from a recording played at real speed.
TEST(SkimMonitor, TheMonitorKeepsItsOwnTapeAndOneForEachSignal) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    band::Band b;
    b.seconds = 12;
    b.noise_rms = 300;
    b.hell = {{857.84, 30}, {1500, 30, 0, 2.0}};
    b.cw = {{2200, 30, 25}};
    write_band(dir / "band.wav", b);
    support::ExeResult r = support::run_exe({"--monitor", "--input", "band.wav", "--skim", "--tape-dir", "tapes"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "tapes/zavuziza-20240301-14.png")) << "the monitor's own";
    const std::map<int, fs::path> tapes = tapes_by_tone(dir / "tapes");
    ASSERT_EQ(tapes.size(), 2u) << r.err;
    EXPECT_EQ(tapes.begin()->first, 858);
    EXPECT_EQ(tapes.rbegin()->first, 1500);
    for (const auto& [tone, path] : tapes) EXPECT_GT(lit_dots(tapecheck::read_tape(path)), 3000) << path;
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("Hz has received its signal; its tape is finished", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 2u) << r.err;
}

// The combined text of eight signals, whose receivers run apart (one may
// fall far behind the others on a busy machine): every line in its place in
// time, by time and then tone, and the same text from run to run.
TEST(SkimDecode, TheCombinedTextIsInTimeOrderAndTheSameFromRunToRun) {
    support::TempDir dir;
    band::Band b;
    b.rate_hz = 48000;
    b.seconds = 240;
    b.noise_rms = 300;
    for (int i = 0; i < 8; ++i) b.hell.push_back({420 + 260.0 * i, 30, 150.0 * (i - 4), 2.0 + 1.5 * i});
    write_band(dir / "band.wav", b);
    struct Line {
        std::string time;
        double tone_hz;
        std::string text;
        bool operator<(const Line& o) const { return std::tie(time, tone_hz, text) < std::tie(o.time, o.tone_hz, o.text); }
    };
    std::string first;
    for (int run = 0; run < 5; ++run) {
        fs::remove_all(dir / "tapes");
        support::ExeResult r =
            support::run_exe({"--decode", "band.wav", "--skim", "--tape-dir", "tapes", "--text", "band.txt"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = support::read_file(dir / "band.txt");
        std::istringstream in(text);
        std::vector<Line> lines;
        for (std::string l; std::getline(in, l);) {
            const size_t tab1 = l.find('\t'), tab2 = l.find('\t', tab1 + 1);
            ASSERT_NE(tab2, std::string::npos) << l;
            lines.push_back({l.substr(0, tab1), std::stod(l.substr(tab1 + 1, tab2 - tab1 - 1)), l.substr(tab2 + 1)});
        }
        ASSERT_GE(lines.size(), 8u * 12) << text;
        std::vector<Line> sorted = lines;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i].time + " " + std::to_string(lines[i].tone_hz),
                      sorted[i].time + " " + std::to_string(sorted[i].tone_hz))
                << "line " << i + 1 << " of run " << run + 1 << " out of its place in time:\n" << text;
        if (run == 0) first = text;
        EXPECT_EQ(text, first) << "run " << run + 1;
    }
}

// A receiver high in the band shifts its signal down by more than a
// kilohertz; a strong signal low in the band, shifted as far, would land
// below 0 Hz and fold back into its band. Its input is band-passed around
// its tone first, so it reads its own signal only.
TEST(SkimDecode, AStrongSignalLowInTheBandDoesNotFoldIntoAReceiverHighInIt) {
    support::TempDir dir;
    band::Band b;
    b.seconds = 40;
    b.noise_rms = 300;
    b.hell = {{500, 34}, {2250, 24, 0, 0, 1e9, "RYRYRY DE XY9K "}};
    write_band(dir / "fold.wav", b);
    support::ExeResult r =
        support::run_exe({"--decode", "fold.wav", "--skim", "--tape-dir", "tapes", "--text", "fold.txt"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = support::read_file(dir / "fold.txt");
    size_t high = 0, low = 0;
    for (size_t at = 0; (at = text.find("DE XY9K", at)) != std::string::npos; ++at) ++high;
    for (size_t at = 0; (at = text.find("DE AB1CD", at)) != std::string::npos; ++at) ++low;
    EXPECT_GE(high, 2u) << text;
    EXPECT_GE(low, 2u) << text;
}

// A signal that drifts far beyond the receiver's band over a minute is
// followed: its last line on the tape as full as its first.
TEST(SkimDecode, AReceiverFollowsItsSignalAsItDrifts) {
    support::TempDir dir;
    band::Band b;
    b.seconds = 72;
    b.noise_rms = 300;
    band::Hell h{1000, 30};
    h.drift_hz_per_s = 2.5;  // 180 Hz over the recording
    b.hell = {h};
    write_band(dir / "drift.wav", b);
    support::ExeResult r = support::run_exe({"--decode", "drift.wav", "--skim", "--tape-dir", "tapes"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<int, fs::path> tapes = tapes_by_tone(dir / "tapes");
    ASSERT_EQ(tapes.size(), 1u) << r.err;
    const tapecheck::TapeFile t = tapecheck::read_tape(tapes.begin()->second);
    ASSERT_GE(t.lines(), 4);
    auto lit_in_line = [&t](int k) {
        int lit = 0;
        for (int y = 56 * k; y < 56 * k + 55; ++y)
            for (int x = 80; x < 680; ++x) lit += t.picture.at(x, y) != 0;
        return lit;
    };
    EXPECT_GT(lit_in_line(3), 0.7 * lit_in_line(0)) << "the fourth line, 130 to 170 Hz from where it started";
}

// More signals than --skim-max: those beyond it are said and get no tape.
TEST(SkimDecode, SignalsBeyondSkimMaxAreSaidAndGetNoReceiver) {
    support::TempDir dir;
    band::Band b;
    b.seconds = 12;
    b.noise_rms = 300;
    b.hell = {{600, 30}, {1200, 30}, {1800, 30}};
    write_band(dir / "band.wav", b);
    support::ExeResult r =
        support::run_exe({"--decode", "band.wav", "--skim", "--skim-max", "2", "--tape-dir", "tapes"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Hz is not received: all 2 receivers (--skim-max) are busy"), std::string::npos) << r.err;
    EXPECT_EQ(tapes_by_tone(dir / "tapes").size(), 2u);
}

// Carriers, CW and noise alone: no receiver, no tape.
TEST(SkimDecode, CarriersCwAndNoiseGetNoReceiver) {
    support::TempDir dir;
    band::Band b;
    b.rate_hz = 22050;
    b.seconds = 60;
    b.noise_rms = 1000;
    b.carriers = {{800, 30}, {2000, 40}};
    b.cw = {{1200, 30, 18}, {2500, 30, 35}};
    write_band(dir / "quiet.wav", b);
    support::ExeResult r = support::run_exe({"--decode", "quiet.wav", "--skim", "--tape-dir", "tapes"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("quiet.wav: 0 signals received"), std::string::npos) << r.out;
    EXPECT_TRUE(tapes_by_tone(dir / "tapes").empty());
}

// A recording with no time of its own cannot name its tapes by hour.
TEST(SkimDecode, ARecordingWithoutATimeIsRefused) {
    support::TempDir dir;
    band::Band b;
    b.seconds = 2;
    const std::vector<float> s = band::make(b);
    std::vector<int16_t> words(s.begin(), s.end());
    support::write_wav(dir / "untimed.wav", words, b.rate_hz);
    support::ExeResult r = support::run_exe({"--decode", "untimed.wav", "--skim", "--tape-dir", "tapes"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("untimed.wav: refused: its tapes are named by UTC hour, and it has no time of its own: give "
                         "--start-time"),
              std::string::npos)
        << r.err;
}

}  // namespace
