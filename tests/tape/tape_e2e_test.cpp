// The tape of a recording against the receive screen itself: the band shot
// at the end of each pass equals the tape's line, a redraw that clears the
// screen leaves the line whole, and the lines carry the recording's times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "station/tape/tape.h"
#include "station/tape/tape_png.h"
#include "station/tape/tape_time.h"
#include "support/run.h"
#include "support/tape_file.h"
#include "support/tape_signal.h"

namespace {

namespace fs = std::filesystem;

// A capture block: 256 samples at 7844 Hz, 8 pixel values; a pass over the
// band is 4200 values, 525 blocks.
constexpr double kBlockSeconds = 256.0 / 7844;
constexpr int kBlocksPerPass = 525;

std::string seconds(double s) {
    std::ostringstream t;
    t.precision(6);
    t << std::fixed << s;
    return t.str();
}

// The PC time of each line's first column, from --tape-progress.
std::vector<double> line_starts(const std::string& out) {
    std::vector<double> starts;
    std::istringstream lines(out);
    std::string word;
    double t;
    while (lines >> word >> t)
        if (word == "tape") starts.push_back(t);
    return starts;
}

struct Recording {
    support::TempDir dir;
    double first = 0;  // PC time of the first column's dots
    explicit Recording(double length_s) {
        dir.write("CALLSIGN.TXT", "AB1CD\n");
        tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(length_s), 21446);
        support::ExeResult r = support::run_headless(
            dir, "2<Enter><wait " + seconds(length_s + 1) + "><Esc>3<Enter>",
            {"--input", (dir / "rx.wav").string(), "--tape", (dir / "plain.png").string(), "--tape-progress"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<double> starts = line_starts(r.out);
        EXPECT_FALSE(starts.empty()) << r.out;
        if (!starts.empty()) first = starts[0];
    }
    // The middle of the gap between the block that ends pass k + `pass`
    // fraction and the next, counted in blocks from the first.
    double after_block(int block) const { return first + block * kBlockSeconds + kBlockSeconds / 2; }
};

TEST(TapeOfARecording, EachLineIsTheScreensBandAtTheEndOfItsPass) {
    Recording rec(37);
    const double end0 = rec.after_block(kBlocksPerPass - 1), end1 = rec.after_block(2 * kBlocksPerPass - 1);
    support::ExeResult r = support::run_headless(
        rec.dir,
        "2<Enter><wait " + seconds(end0) + "><shot p0.png><wait " + seconds(end1 - end0) + "><shot p1.png><wait 4><Esc>3<Enter>",
        {"--input", (rec.dir / "rx.wav").string(), "--tape", (rec.dir / "shot.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    tapecheck::TapeFile tape = tapecheck::read_tape(rec.dir / "shot.png");
    ASSERT_EQ(tape.lines(), 3);
    std::string why;
    EXPECT_TRUE(tapecheck::band_equals(tape, 0, support::read_png(rec.dir / "p0.png"), 0, 299, &why)) << why;
    EXPECT_TRUE(tapecheck::band_equals(tape, 1, support::read_png(rec.dir / "p1.png"), 0, 299, &why)) << why;
    // Looking at the screen changes nothing on the tape.
    EXPECT_EQ(support::read_file(rec.dir / "shot.png"), support::read_file(rec.dir / "plain.png"));
    EXPECT_EQ(tape.text["Call Sign"], "AB1CD");
    EXPECT_EQ(tape.text["Tone"], "857.84 Hz");
    EXPECT_EQ(tape.text["Source"], (rec.dir / "rx.wav").string());
    EXPECT_EQ(tape.text["Software"].rfind("zavuziza", 0), 0u);
}

TEST(TapeOfARecording, ARedrawInMidPassClearsTheScreensBandButNotTheLine) {
    Recording rec(20);
    // F7 and F8 each redraw the screen (the threshold up and back down).
    const double before = rec.after_block(250), near_end = rec.after_block(kBlocksPerPass - 2);
    support::ExeResult r = support::run_headless(
        rec.dir,
        "2<Enter><wait " + seconds(before) + "><shot s1.png><F7><F8><wait " + seconds(near_end - before) +
            "><shot s2.png><wait 4><Esc>3<Enter>",
        {"--input", (rec.dir / "rx.wav").string(), "--tape", (rec.dir / "redraw.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    tapecheck::TapeFile tape = tapecheck::read_tape(rec.dir / "redraw.png");
    support::Picture s1 = support::read_png(rec.dir / "s1.png"), s2 = support::read_png(rec.dir / "s2.png");
    // 251 blocks were painted before the redraw: 2008 values, columns
    // 0..142 whole and 143 in part. The pass ends in the last block, so the
    // second shot has columns up to 297 whole.
    std::string why;
    EXPECT_TRUE(tapecheck::band_equals(tape, 0, s1, 0, 142, &why)) << why;
    EXPECT_TRUE(tapecheck::band_black(s2, 0, 142));
    EXPECT_TRUE(tapecheck::band_equals(tape, 0, s2, 144, 297, &why)) << why;
    // And the text survived: the cleared columns held lit dots.
    int lit = 0;
    for (int y = 0; y < 55; ++y)
        for (int x = 80; x < 80 + 286; ++x) lit += tape.picture.at(x, y) != 0;
    EXPECT_GT(lit, 1000);
}

TEST(TapeOfARecording, AVisitToTheTransmitScreenGoesOnInTheSameLine) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(20), 21446);
    support::ExeResult r = support::run_headless(
        dir, "2<Enter><wait 5><Space><wait 2><Esc><wait 5><Esc>3<Enter>",
        {"--input", (dir / "rx.wav").string(), "--tape", (dir / "tx.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    tapecheck::TapeFile tape = tapecheck::read_tape(dir / "tx.png");
    ASSERT_EQ(tape.lines(), 1);
    // 5 s before the visit fill about 87 columns; the 5 s after it follow.
    int lit_after = 0;
    for (int y = 0; y < 55; ++y)
        for (int x = 80 + 2 * 100; x < 680; ++x) lit_after += tape.picture.at(x, y) != 0;
    EXPECT_GT(lit_after, 1000);
}

// The margin of line k as the tape draws it for a line that starts at t,
// listening on the receiver's own tone.
bool margin_shows(const tapecheck::TapeFile& tape, int k, host::TapeTime t, bool date) {
    host::TapeLine line;
    line.start = t;
    line.tone_hz = 857.84;
    line.band.assign(600 * 55, 0);
    std::vector<uint32_t> rows;
    host::TapeImage::render(line, date, rows);
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 80; ++x)
            if (tape.picture.at(x, 56 * k + y) != rows[size_t(y * 680 + x)]) return false;
    return true;
}

TEST(TapeOfARecording, LinesCarryTheRecordingsBextTimeElseTheStartTimeGivenElseTheTimeFromItsStart) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::vector<int16_t> signal = tapecheck::hell_recording(20);
    tapecheck::write_recording(dir / "bext.wav", signal, 21446, std::pair{std::string("2024-03-01"), std::string("23:59:50")});
    tapecheck::write_recording(dir / "plain.wav", signal, 21446);
    std::filesystem::create_directory(dir / "given");
    std::filesystem::create_directory(dir / "own");
    support::ExeResult given = support::run_exe({"--decode", "bext.wav", "plain.wav", "--start-time",
                                                 "2024-06-01T12:00:00+02:00", "--tape-dir", "given"},
                                                dir);
    ASSERT_EQ(given.status, 0) << given.err;
    support::ExeResult own = support::run_exe({"--decode", "plain.wav", "--tape-dir", "own"}, dir);
    ASSERT_EQ(own.status, 0) << own.err;

    const int64_t s = pc::kNanosPerSecond;
    struct Case {
        const char* tape;
        const char* start_text;
        host::TapeTime line0, line1;
        bool date1;
    } cases[] = {
        // The pass after midnight shows the date again.
        {"given/bext.png", "2024-03-01T23:59:50Z", {1'709'337'590LL * s, false}, {1'709'337'607LL * s, false}, true},
        {"given/plain.png", "2024-06-01T10:00:00Z", {1'717'236'000LL * s, false}, {1'717'236'017LL * s, false}, false},
        {"own/plain.png", "+00:00:00", {0, true}, {17 * s, true}, false},
    };
    for (const Case& c : cases) {
        tapecheck::TapeFile tape = tapecheck::read_tape(dir / c.tape);
        ASSERT_EQ(tape.lines(), 2) << c.tape;
        EXPECT_EQ(tape.text["Start Time"], c.start_text) << c.tape;
        EXPECT_TRUE(margin_shows(tape, 0, c.line0, !c.line0.relative)) << c.tape;
        EXPECT_TRUE(margin_shows(tape, 1, c.line1, c.date1)) << c.tape;
    }
}

// A recording's own time past the tape's years is said and not taken: the
// lines count from the recording's start, as for a recording without one.
TEST(TapeOfARecording, ABextTimePastTheTapesYearsIsSaidAndTheLinesCountFromTheStart) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    tapecheck::write_recording(dir / "far.wav", tapecheck::hell_recording(5), 21446,
                               std::pair{std::string("2300-01-01"), std::string("00:00:00")});
    support::ExeResult r = support::run_exe(
        {"--headless", "--input", "far.wav", "--tape", "far.png", "--script", "2<Enter><wait 8><Esc>3<Enter>"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("far.wav: its bext time is not from 1970 to 2200; it is ignored"), std::string::npos) << r.err;
    EXPECT_EQ(tapecheck::read_tape(dir / "far.png").text["Start Time"], "+00:00:00");
}

// A live run's Source says what its input hears: a run on the clock with
// no capture device opened hears silence, and says so rather than naming
// a default device it never opened.
TEST(TapeOfALiveRun, SourceSaysSilenceWhenNoCaptureDeviceWasOpened) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const struct {
        const char* mode;
        const char* source;
    } cases[] = {
        {"--realtime", "silence (no capture device)"},
        {"--headless", "silence"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path tape = dir / (std::string(c.mode + 2) + ".png");
        support::ExeResult r = support::run_exe(
            {c.mode, "--tape", tape.string(), "--script", "2<Enter><wait 2><Esc>3<Enter>"}, dir);
        ASSERT_EQ(r.status, 0) << c.mode << ": " << r.err;
        EXPECT_EQ(tapecheck::read_tape(tape).text["Source"], c.source) << c.mode;
    }
}

// Recordings of one hour into a tape folder share its file, and none wipes
// another: a recording decoded again replaces the file when it holds that
// recording's lines alone, and otherwise its lines follow again, each
// recording after a "new session" separator from the last line's start.
// A --tape file that holds another recording's lines is gone on with too.
TEST(TapeOfARecording, RecordingsOfOneHourShareItsFileAndNoneWipesAnother) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::string a = (dir / "a.wav").string(), b = (dir / "b.wav").string();
    tapecheck::write_recording(a, tapecheck::hell_recording(20, 1), 21446);
    tapecheck::write_recording(b, tapecheck::hell_recording(20, 2), 21446);
    auto decode = [&](const std::string& wav, const char* start, const char* option, const char* tape) {
        support::ExeResult r = support::run_headless(
            dir, "2<Enter><wait 21><Esc>3<Enter>", {"--input", wav, "--start-time", start, option, tape});
        EXPECT_EQ(r.status, 0) << r.err;
    };
    const fs::path hour = dir / "T" / "zavuziza-20240301-14.png";
    fs::create_directory(dir / "T");
    decode(a, "2024-03-01T14:05:00Z", "--tape-dir", "T");
    const std::string a_alone = support::read_file(hour);
    decode(a, "2024-03-01T14:05:00Z", "--tape-dir", "T");
    EXPECT_EQ(support::read_file(hour), a_alone) << "its own lines alone are replaced";
    const tapecheck::TapeFile first = tapecheck::read_tape(hour);
    ASSERT_EQ(first.lines(), 2);

    decode(b, "2024-03-01T14:20:00Z", "--tape-dir", "T");
    const tapecheck::TapeFile both = tapecheck::read_tape(hour);
    ASSERT_EQ(both.lines(), 5);
    EXPECT_TRUE(std::equal(first.picture.dots.begin(), first.picture.dots.end(), both.picture.dots.begin()));
    const int64_t s = pc::kNanosPerSecond;
    host::TapeLine separator;
    separator.kind = host::TapeLine::Kind::separator;
    separator.start = {1'709'301'917LL * s, false};  // a's last line, 14:05:17
    separator.end = {1'709'302'800LL * s, false};    // b's first, 14:20:00
    separator.reason = "new session";
    std::vector<uint32_t> rows;
    host::TapeImage::render(separator, true, rows);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), both.picture.dots.begin() + 2 * 56 * 680));
    EXPECT_EQ(both.text.at("Source"), a + "; " + b);
    EXPECT_EQ(both.text.at("Start Time"), "2024-03-01T14:05:00Z");

    // b again: a's lines are on the file too, so b's follow once more.
    decode(b, "2024-03-01T14:20:00Z", "--tape-dir", "T");
    const tapecheck::TapeFile again = tapecheck::read_tape(hour);
    ASSERT_EQ(again.lines(), 8);
    EXPECT_TRUE(std::equal(both.picture.dots.begin(), both.picture.dots.end(), again.picture.dots.begin()));
    EXPECT_EQ(again.text.at("Source"), a + "; " + b);

    decode(a, "2024-03-01T14:05:00Z", "--tape", "x.png");
    decode(b, "2024-03-01T14:20:00Z", "--tape", "x.png");
    const tapecheck::TapeFile file = tapecheck::read_tape(dir / "x.png");
    EXPECT_TRUE(file.picture.dots == both.picture.dots) << "a --tape file goes on as an hour file does";
    EXPECT_EQ(file.text.at("Source"), a + "; " + b);
}

}  // namespace
