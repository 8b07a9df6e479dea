// The station's page in a real browser: Debian's headless Chromium, driven
// by selenium (browser_station.py), against the terminal's own server. The
// canvas is compared with the terminal's own <shot> of the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "served_station.h"
#include "support/hell_signal.h"
#include "support/rig_server.h"
#include "support/run.h"
#include "support/screen_files.h"
#include "support/wav_file.h"

namespace {

using webtest::ServedStation;

const std::vector<std::string> kServe = {"--realtime", "--serve", "127.0.0.1:0", "--max-seconds", "300"};

std::vector<std::string> serve_with(std::vector<std::string> more) {
    std::vector<std::string> args = kServe;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The browser's part of a test: its output, or a failure saying what went
// wrong.
support::ExeResult drive(const std::string& scenario, const std::string& url, const support::TempDir& dir,
                         const std::string& rig = "") {
    std::vector<std::string> args = {ZAVUZIZA_SOURCE_DIR "/tests/web/browser_station.py", scenario, url,
                                     dir.path().string()};
    if (!rig.empty()) args.push_back(rig);
    return support::run_exe(args, dir, {.timeout = std::chrono::seconds(300), .program = "/usr/bin/python3"});
}

std::string operator_url(const ServedStation& station) { return station.url() + "?token=" + station.token(); }

// How many dots of the page's canvas differ from the terminal's shot.
int differing_dots(const support::TempDir& dir, const std::string& page, const std::string& shot) {
    const support::Picture a = support::read_png(dir / page), b = support::read_png(dir / shot);
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.dots.size(); ++i) n += (a.dots[i] & 0xFFFFFF) != (b.dots[i] & 0xFFFFFF);
    return n;
}

// The numbers that follow `word` on a line of the browser's output.
std::vector<double> said(const std::string& out, const std::string& word) {
    std::smatch m;
    const std::regex line("(^|\n)" + word + " ([-0-9. ]+)");
    if (!std::regex_search(out, m, line)) return {};
    std::istringstream in(m[2].str());
    std::vector<double> numbers;
    for (double v; in >> v;) numbers.push_back(v);
    return numbers;
}

TEST(HostWebBrowser, ThePageShowsThePromptAndTheMenuAndTypesTheCallSign) {
    support::TempDir dir;
    ServedStation station(dir, serve_with({"--script", "<wait 2><shot prompt.png><text prompt.txt><wait 30><shot menu.png>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("menu", operator_url(station), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(differing_dots(dir, "prompt-page.png", "prompt.png"), 0);
    EXPECT_EQ(differing_dots(dir, "menu-page.png", "menu.png"), 0);
    EXPECT_EQ(support::read_file(dir / "CALLSIGN.TXT"), "AB1CD\n");
    // The cursor blinks just after the prompt (scan lines 14 and 15 of its
    // cell), and moves on with the call sign typed.
    const std::vector<std::string> rows = support::read_text_dump(dir / "prompt.txt");
    const auto prompt = std::find_if(rows.begin(), rows.end(), [](auto& row) { return row.find("Input Call Sign") != std::string::npos; });
    ASSERT_NE(prompt, rows.end());
    const double column = double(prompt->find_last_not_of(' ') + 1), row = double(prompt - rows.begin());
    EXPECT_EQ(said(r.out, "cursor"), (std::vector<double>{column * 8, 40 + row * 16 + 14, 8, 2})) << r.out;
    EXPECT_EQ(said(r.out, "typed cursor"), (std::vector<double>{(column + 5) * 8, 40 + row * 16 + 14, 8, 2})) << r.out;
}

TEST(HostWebBrowser, TheReceiveScreenPaintsTheSignalAsTheTerminalShowsIt) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    std::vector<int16_t> signal(hell::kTxRateHz, 0);
    const std::vector<int16_t> keyed = hell::keyed("CQ DE AB1CD 73");
    signal.insert(signal.end(), keyed.begin(), keyed.end());
    support::write_wav(dir / "hell.wav", signal, hell::kTxRateHz);
    // The text ends before 7 s; after it the screen paints silence, which
    // changes no dot.
    ServedStation station(dir, serve_with({"--input", (dir / "hell.wav").string(), "--script",
                                           "2<Enter><wait 14><shot rx.png>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("receive", operator_url(station), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(differing_dots(dir, "rx-page.png", "rx.png"), 0);
    // The reader's text of the signal is on the page too, and under the
    // tape's line that it was read from, whose band shows the signal.
    EXPECT_NE(r.out.find("read CQ DE AB1CD"), std::string::npos) << r.out;
    std::smatch tape;
    ASSERT_TRUE(std::regex_search(r.out, tape, std::regex("\ntape ([0-9]+) CQ DE AB1CD"))) << r.out;
    const support::Picture line = support::read_png(dir / ("tape-" + tape[1].str() + ".png"));
    ASSERT_EQ(line.width, 680);
    ASSERT_EQ(line.height, 56);
    int tape_lit = 0;
    for (int y = 0; y < 55; ++y)
        for (int x = 80; x < 680; ++x) tape_lit += (line.at(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(tape_lit, 100);
    ASSERT_EQ(said(r.out, "painted").size(), 1u) << r.out;
    EXPECT_GT(said(r.out, "painted")[0], 0) << "the line being painted shows as it grows";
    // The band shows the signal at all: dots other than the background.
    const support::Picture shot = support::read_png(dir / "rx.png");
    int lit = 0;
    for (int y = 180; y < 260; ++y)
        for (int x = 0; x < 320; ++x) lit += shot.at(x, y) != 0;
    EXPECT_GT(lit, 100);
}

TEST(HostWebBrowser, TypingKeysTheRigAndClosingTheBrowserReleasesIt) {
    rigtest::RigServer rig;
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    ServedStation station(dir, serve_with({"--rig", "2", "--rig-port", rig.address()}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("transmit", operator_url(station), dir, rig.address());
    EXPECT_EQ(r.status, 0) << r.out << r.err << station.err();
    EXPECT_NE(r.out.find("keyed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("released"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("note the operating browser was lost while transmitting"), std::string::npos) << r.out;
    EXPECT_EQ(rig.ptt(), 0);
}

// A steady carrier at `hz`, `seconds` long, at the transmit rate.
void write_carrier(const std::filesystem::path& path, double hz, double seconds) {
    std::vector<int16_t> samples(size_t(seconds * hell::kTxRateHz));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(8000 * std::sin(2 * M_PI * hz * double(i) / hell::kTxRateHz)));
    support::write_wav(path, samples, hell::kTxRateHz);
}

// The brightest column of a waterfall picture's rows, summed down them.
int brightest_column(const support::Picture& p) {
    std::vector<long> sum(size_t(p.width), 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t d = p.at(x, y);
            sum[size_t(x)] += long(d >> 16 & 0xFF) + long(d >> 8 & 0xFF) + long(d & 0xFF);
        }
    return int(std::max_element(sum.begin(), sum.end()) - sum.begin());
}

// The columns of a waterfall picture's row `y` that show the tone's mark.
std::vector<int> marked_columns(const support::Picture& p, int y) {
    std::vector<int> out;
    for (int x = 0; x < p.width; ++x)
        if ((p.at(x, y) & 0xFFFFFF) == 0xFF3030) out.push_back(x);
    return out;
}

TEST(HostWebBrowser, TheWaterfallShowsTheSignalAndTheOperatorsClickAndWheelTune) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    write_carrier(dir / "carrier.wav", 1500, 60);
    ServedStation station(dir, serve_with({"--input", (dir / "carrier.wav").string(), "--script", "2<Enter>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("tune", operator_url(station), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The carrier is the brightest column, at 1500 Hz of the 3000 across.
    const support::Picture before = support::read_png(dir / "waterfall-before.png");
    ASSERT_EQ(before.width, 640);
    ASSERT_EQ(before.height, 64);
    EXPECT_NEAR(brightest_column(before), 320, 1);
    EXPECT_EQ(marked_columns(before, 40), (std::vector<int>{int(std::lround(857.8 * 640 / 3000))}));
    // A click 10 Hz off the carrier tunes to the carrier, as the window's
    // click does; the title's facts say so; the wheel moves it a whole Hz.
    ASSERT_EQ(said(r.out, "tone clicked").size(), 1u) << r.out;
    const double clicked = said(r.out, "tone clicked")[0];
    EXPECT_NEAR(clicked, 1500, 3) << r.out;
    char facts[64];
    std::snprintf(facts, sizeof facts, "tone %.1f Hz", clicked);
    EXPECT_NE(r.out.find(std::string("facts ") + facts), std::string::npos) << r.out;
    EXPECT_EQ(said(r.out, "tone wheeled"), std::vector<double>{std::round(clicked) + 1}) << r.out;
    const support::Picture after = support::read_png(dir / "waterfall-after.png");
    EXPECT_EQ(marked_columns(after, 40), (std::vector<int>{int(std::lround((std::round(clicked) + 1) * 640 / 3000))}));
}

TEST(HostWebBrowser, AViewOnlyPagesClickDoesNotTune) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    write_carrier(dir / "carrier.wav", 1500, 60);
    ServedStation station(dir, serve_with({"--serve-view", "--input", (dir / "carrier.wav").string(), "--script", "2<Enter>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("view-tune", station.url(), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("refused view only"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("shown view only"), std::string::npos) << r.out;
    EXPECT_EQ(said(r.out, "tone"), std::vector<double>{857.8}) << r.out;
}

TEST(HostWebBrowser, AViewOnlyPageCannotKey) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    ServedStation station(dir, serve_with({"--serve-view", "--script", "<wait 20><text after.txt>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("view-only", station.url(), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The keys and buttons went nowhere: the menu is still there.
    const std::vector<std::string> rows = support::read_text_dump(dir / "after.txt");
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[2], "Do You Want :");
    EXPECT_EQ(rows[7].rfind("Enter n <ret> :", 0), 0u) << rows[7];
}

}  // namespace
