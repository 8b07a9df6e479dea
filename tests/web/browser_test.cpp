// The station's page in a real browser: Debian's headless Chromium, driven
// by selenium (browser_station.py), against the terminal's own server. The
// canvas is compared with the terminal's own <shot> of the same screen.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(HostWebBrowser, ThePageShowsThePromptAndTheMenuAndTypesTheCallSign) {
    support::TempDir dir;
    ServedStation station(dir, serve_with({"--script", "<wait 2><shot prompt.png><wait 30><shot menu.png>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const support::ExeResult r = drive("menu", operator_url(station), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(differing_dots(dir, "prompt-page.png", "prompt.png"), 0);
    EXPECT_EQ(differing_dots(dir, "menu-page.png", "menu.png"), 0);
    EXPECT_EQ(support::read_file(dir / "CALLSIGN.TXT"), "AB1CD\n");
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
    // The reader's text of the signal is on the page too.
    EXPECT_NE(r.out.find("read CQ DE AB1CD"), std::string::npos) << r.out;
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
