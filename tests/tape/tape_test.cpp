// The tape's line builder driven with the dots and card news a machine
// publishes, its PNG file read back after every line, and its times.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "station/tape/tape.h"
#include "station/tape/tape_png.h"
#include "host/audio/wav_input.h"
#include "station/tape/tape_time.h"
#include "station/tape/tape_writer.h"
#include "support/run.h"
#include "support/screen_files.h"
#include "support/tape_file.h"
#include "support/wav_file.h"

namespace {

using host::Tape;
using host::TapeLine;
using pc::CardDirection;

constexpr int kValuesPerPass = 4200;
constexpr pc::Nanos kValueNs = 4'079'000;  // about one pixel value (16 samples at 3922 Hz)

pc::CardState card(CardDirection d, int rate, pc::Nanos at) { return {{d, rate}, at}; }

// The 8 dots of pixel value n of a pass (counted from the session's first),
// as the receive screen paints them, in screen coordinates.
void paint_value(std::vector<pc::PaintedDot>& out, int n, pc::Nanos at, uint32_t rgb) {
    const int m = n % kValuesPerPass;
    const int x = 2 * (m / 14), vert = 27 - 2 * (m % 14);
    for (int dx : {0, 1})
        for (int row : {vert - 1, vert, vert + 27, vert + 26})
            out.push_back({at, int16_t(x + dx), int16_t(200 + row), rgb});
}

uint32_t colour_of(int n) { return (uint32_t(n * 2654435761u) & 0xFFFFFF) | 0x010101; }

struct Recorded {
    std::vector<TapeLine> lines;
    Tape tape;
    explicit Recorded(host::TapeClock clock = host::TapeClock::live(0))
        : tape(clock, [this](TapeLine&& l) { lines.push_back(std::move(l)); }) {}
    // Pixel values [from, to) at one per kValueNs from `t0`, in colours
    // counted from `colour`.
    void paint(int from, int to, pc::Nanos t0, int colour = -1) {
        std::vector<pc::PaintedDot> dots;
        if (colour < 0) colour = from;
        for (int n = from; n < to; ++n)
            paint_value(dots, n, t0 + pc::Nanos(n - from) * kValueNs, colour_of(colour + n - from));
        tape.dots(dots);
    }
};

TEST(Tape, EachPassIsALineAsTheBandStandsAtItsEndAndTheLastIsBlackWhereNothingWasPainted) {
    Recorded r(host::TapeClock::live(1'000 * 1'000'000'000LL));
    r.tape.card(card(CardDirection::capturing, 7844, 0));
    r.paint(0, kValuesPerPass + 20, pc::ms(50));
    r.tape.finish();
    ASSERT_EQ(r.lines.size(), 2u);

    // Row 27 is painted twice a column (both copies); the later value stays.
    std::vector<uint32_t> expected(600 * 55, 0);
    for (int n = 0; n < kValuesPerPass; ++n) {
        const int x = 2 * (n / 14), vert = 27 - 2 * (n % 14);
        for (int dx : {0, 1})
            for (int row : {vert - 1, vert, vert + 27, vert + 26}) expected[size_t(row * 600 + x + dx)] = colour_of(n);
    }
    EXPECT_EQ(r.lines[0].band, expected);
    EXPECT_EQ(r.lines[0].start.ns, 1'000 * 1'000'000'000LL + pc::ms(50));
    EXPECT_EQ(r.lines[1].pc_start, pc::ms(50) + kValuesPerPass * kValueNs);
    // The second pass painted one column and 6 values of the next.
    for (int y = 0; y < 55; ++y)
        for (int x = 4; x < 600; ++x) ASSERT_EQ(r.lines[1].band[size_t(y * 600 + x)], 0u) << x << "," << y;
    EXPECT_EQ(r.lines[1].band[size_t(26 * 600)], colour_of(kValuesPerPass));
}

TEST(Tape, DotsOutsideTheBandAndOutsideTheReceiveScreenAreNotOnTheTape) {
    Recorded r;
    // The scope captures at 5000 Hz and draws across the band's rows.
    r.tape.card(card(CardDirection::capturing, 5000, 0));
    r.paint(0, 100, pc::ms(1));
    r.tape.card(card(CardDirection::idle, 0, pc::seconds(2)));
    r.tape.card(card(CardDirection::capturing, 7844, pc::seconds(3)));
    std::vector<pc::PaintedDot> legend = {{pc::seconds(3.1), 350, 30, 0xFFFFFF}, {pc::seconds(3.1), 0, 199, 0xFFFFFF},
                                          {pc::seconds(3.1), 600, 210, 0xFFFFFF}, {pc::seconds(3.1), 5, 255, 0xFFFFFF}};
    r.tape.dots(legend);
    r.paint(0, 14, pc::seconds(3.2));
    r.tape.finish();
    ASSERT_EQ(r.lines.size(), 1u);
    int lit = 0;
    for (uint32_t dot : r.lines[0].band) lit += dot != 0;
    EXPECT_EQ(lit, 14 * 8 - 2);  // row 27 of the column painted twice
}

struct SessionCase {
    const char* name;
    std::vector<pc::CardActivity> between;  // after the first stretch of receiving, before the second
    int again_hz;                           // the second stretch's capture rate
    std::vector<TapeLine::Kind> kinds;
};

TEST(Tape, TheTransmitScreenContinuesTheSessionAndLeavingTheReceiveScreenEndsIt) {
    const SessionCase cases[] = {
        // The transmit screen resumes reception at a rate of its own.
        {"a visit to the transmit screen",
         {{CardDirection::idle, 0}, {CardDirection::playing, 21446}, {CardDirection::idle, 0}},
         7843,
         {TapeLine::Kind::pass}},
        {"the menu and back", {{CardDirection::idle, 0}}, 7844,
         {TapeLine::Kind::pass, TapeLine::Kind::separator, TapeLine::Kind::pass}},
        {"the scope in between",
         {{CardDirection::idle, 0}, {CardDirection::capturing, 5000}, {CardDirection::idle, 0}},
         7844,
         {TapeLine::Kind::pass, TapeLine::Kind::separator, TapeLine::Kind::pass}},
    };
    for (const SessionCase& c : cases) {
        Recorded r;
        r.tape.card(card(CardDirection::capturing, 7844, 0));
        pc::Nanos t = pc::seconds(1);
        for (const pc::CardActivity& a : c.between) r.tape.card({a, t += pc::seconds(1)});
        r.tape.card(card(CardDirection::capturing, c.again_hz, t += pc::seconds(1)));
        // The first stretch's dots come after the news that followed them,
        // as a batch held back by the publication interval does.
        r.paint(0, 100, pc::ms(10));
        // A new session starts at the left of the band, a visit to the
        // transmit screen goes on where it was.
        const bool new_session = c.kinds.size() == 3;
        r.paint(new_session ? 0 : 100, new_session ? 100 : 200, t + pc::ms(10), 100);
        r.tape.finish();
        std::vector<TapeLine::Kind> kinds;
        for (const TapeLine& l : r.lines) kinds.push_back(l.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        if (c.kinds.size() == 3) {
            EXPECT_EQ(r.lines[1].reason, "new session") << c.name;
            // The second session starts at the left of a fresh line.
            EXPECT_EQ(r.lines[2].band[size_t(26 * 600)], colour_of(100)) << c.name;
        }
    }
}

TEST(Tape, AGapInTheInputEndsTheLineAndLeavesASeparatorWithItsTimes) {
    Recorded r(host::TapeClock::live(0));
    r.tape.card(card(CardDirection::capturing, 7844, 0));
    r.paint(0, 500, pc::ms(10));
    r.tape.no_input(pc::seconds(5), pc::seconds(65));
    r.paint(500, 600, pc::seconds(66));
    r.tape.finish();
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[1].kind, TapeLine::Kind::separator);
    EXPECT_EQ(r.lines[1].reason, "no input");
    EXPECT_EQ(r.lines[1].start.ns, pc::seconds(5));
    EXPECT_EQ(r.lines[1].end.ns, pc::seconds(65));
    EXPECT_EQ(r.lines[2].pc_start, pc::seconds(66));
}

TEST(Tape, TheDialIsStampedOnTheLinesThatStartWhileARigIsAttached) {
    Recorded r;
    r.tape.card(card(CardDirection::capturing, 7844, 0));
    r.paint(0, 10, 0);
    r.tape.set_dial_frequency(14'063'500);
    r.paint(10, kValuesPerPass + 10, pc::seconds(1));
    r.tape.set_dial_frequency(std::nullopt);
    r.paint(kValuesPerPass + 10, 2 * kValuesPerPass + 10, pc::seconds(30));
    r.tape.finish();
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_FALSE(r.lines[0].dial_hz);
    EXPECT_EQ(r.lines[1].dial_hz, 14'063'500);
    EXPECT_FALSE(r.lines[2].dial_hz);

    std::vector<uint32_t> with, without;
    host::TapeImage::render(r.lines[1], false, with);
    host::TapeImage::render(r.lines[2], false, without);
    auto lit_in_rows = [](const std::vector<uint32_t>& img, int top) {
        int n = 0;
        for (int y = top; y < top + 8; ++y)
            for (int x = 0; x < 80; ++x) n += img[size_t(y * 680 + x)] == 0xFFFFFF;
        return n;
    };
    EXPECT_GT(lit_in_rows(with, 16), 0);
    EXPECT_EQ(lit_in_rows(without, 16), 0);
    EXPECT_GT(lit_in_rows(without, 4), 0);   // the time
    EXPECT_EQ(lit_in_rows(without, 28), 0);  // no date asked for
    for (int x = 0; x < 680; ++x) ASSERT_EQ(with[size_t(55 * 680 + x)], 0x404040u);
}

// How long the receive screen has painted only black, for the window's
// weak-input note: from the first black dot after a bright one, to 0 at the
// next bright one and whenever nothing is painted (a transmission).
TEST(Tape, DarkForCountsTheBlackDotsSinceTheLastBrightOne) {
    Recorded r;
    r.tape.card(card(CardDirection::capturing, 7844, 0));
    EXPECT_EQ(r.tape.dark_for(), 0);
    std::vector<pc::PaintedDot> dots;
    for (int n = 0; n < 1000; ++n) paint_value(dots, n, pc::Nanos(n) * kValueNs, 0);
    r.tape.dots(dots);
    EXPECT_EQ(r.tape.dark_for(), 999 * kValueNs);
    r.paint(1000, 1001, 1000 * kValueNs);  // a bright value
    EXPECT_EQ(r.tape.dark_for(), 0);
    dots.clear();
    for (int n = 1001; n < 2000; ++n) paint_value(dots, n, pc::Nanos(n) * kValueNs, 0);
    r.tape.dots(dots);
    EXPECT_EQ(r.tape.dark_for(), 998 * kValueNs);
    r.tape.card(card(CardDirection::playing, 8000, 2000 * kValueNs));
    r.tape.dots({});
    r.tape.finish();
    EXPECT_EQ(r.tape.dark_for(), 0);
}

// The margin's text at `row` as the tape draws `text` there, against what
// `image` shows: every dot of the 80 x 8 cells.
bool margin_row_shows(const std::vector<uint32_t>& image, int row, const std::string& text) {
    host::TapeLine blank;
    blank.band.assign(600 * 55, 0);
    blank.tone_hz = std::atof(text.c_str());
    std::vector<uint32_t> want;
    host::TapeImage::render(blank, false, want);
    for (int y = row; y < row + 8; ++y)
        for (int x = 0; x < 80; ++x)
            if (image[size_t(y * 680 + x)] != want[size_t(y * 680 + x)]) return false;
    return true;
}

TEST(Tape, EachLineShowsTheToneListenedOnAtItsFirstColumnWhileTheFilesToneTextKeepsItsStart) {
    Recorded r;
    r.tape.card(card(CardDirection::capturing, 7844, 0));
    r.paint(0, 10, 0);  // no tone known: none shown
    r.tape.tone()->store(857.84);
    r.paint(10, kValuesPerPass + 10, pc::seconds(1));
    // Retuned in the middle of a line: the line keeps the tone it started on.
    r.tape.tone()->store(1199.7);
    r.paint(kValuesPerPass + 10, 2 * kValuesPerPass + 10, pc::seconds(20));
    r.tape.finish();
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_FALSE(r.lines[0].tone_hz);
    EXPECT_EQ(r.lines[1].tone_hz, 857.84);
    EXPECT_EQ(r.lines[2].tone_hz, 1199.7);

    std::vector<uint32_t> none, start, retuned;
    host::TapeImage::render(r.lines[0], false, none);
    host::TapeImage::render(r.lines[1], false, start);
    host::TapeImage::render(r.lines[2], false, retuned);
    for (int y = 40; y < 48; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(none[size_t(y * 680 + x)], 0u);
    EXPECT_TRUE(margin_row_shows(start, 40, "857.8 Hz"));
    EXPECT_TRUE(margin_row_shows(retuned, 40, "1199.7 Hz"));
    EXPECT_FALSE(margin_row_shows(retuned, 40, "857.8 Hz"));

    // Written to a file, the Tone text is the file's first tone.
    support::TempDir dir;
    const std::string path = (dir / "t.png").string();
    {
        host::TapeWriter writer({path, ""}, {"hell.wav", "", "857.84 Hz", "zavuziza test"}, false, false);
        for (TapeLine& line : r.lines) writer.line(std::move(line));
        writer.finish();
    }
    tapecheck::TapeFile t = tapecheck::read_tape(path);
    EXPECT_EQ(t.text["Tone"], "857.84 Hz");
    ASSERT_EQ(t.picture.height, 3 * 56);
    std::vector<uint32_t> last(t.picture.dots.begin() + 2 * 56 * 680, t.picture.dots.end());
    EXPECT_TRUE(margin_row_shows(last, 40, "1199.7 Hz"));
}

TEST(TapePng, EveryVersionOfTheFileIsAWholePngWithTheLinesSoFar) {
    support::TempDir dir;
    const std::string path = (dir / "t.png").string();
    host::TapePngFile file(path, {"hell.wav", "AB1CD", "857.84 Hz", "zavuziza test"},
                           {1'700'000'000LL * 1'000'000'000, false}, false);
    std::vector<uint32_t> all;
    for (int k = 0; k < 4; ++k) {
        std::vector<uint32_t> rows(680 * 56);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = colour_of(int(i) * (k + 1)) & (k % 2 ? 0xFFFFFF : 0x00F0F0);
        all.insert(all.end(), rows.begin(), rows.end());
        file.append(rows);
        tapecheck::TapeFile t = tapecheck::read_tape(path);
        ASSERT_EQ(t.picture.width, 680);
        ASSERT_EQ(t.picture.height, 56 * (k + 1));
        ASSERT_EQ(t.picture.dots, all) << "after line " << k;
        EXPECT_EQ(t.text["Start Time"], "2023-11-14T22:13:20Z");
        EXPECT_EQ(t.text["Source"], "hell.wav");
        EXPECT_EQ(t.text["Call Sign"], "AB1CD");
        EXPECT_EQ(t.text["Tone"], "857.84 Hz");
        EXPECT_EQ(t.text["Software"], "zavuziza test");
    }
    // Nothing is left beside it.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(HostTapeWriter, ATapeFolderGetsAFilePerUtcHourAndEachFileAndEachNewDayShowsTheDate) {
    support::TempDir dir;
    const int64_t s = 1'000'000'000;
    const int64_t t0 = 1'709'337'590LL * s;  // 2024-03-01T23:59:50Z
    {
        host::TapeWriter writer({"", dir.path().string()}, {"x", "AB1CD", "857.84 Hz", "zavuziza"}, false);
        for (int k = 0; k < 3; ++k) {
            TapeLine l;
            l.start = {t0 + k * 17 * s, false};
            l.band.assign(600 * 55, 0);
            writer.line(std::move(l));
        }
        writer.finish();
        EXPECT_FALSE(writer.error());
    }
    tapecheck::TapeFile before = tapecheck::read_tape(dir / "zavuziza-20240301-23.png");
    tapecheck::TapeFile after = tapecheck::read_tape(dir / "zavuziza-20240302-00.png");
    EXPECT_EQ(before.lines(), 1);
    EXPECT_EQ(after.lines(), 2);
    auto date_lit = [](const tapecheck::TapeFile& t, int k) {
        int n = 0;
        for (int y = 56 * k + 28; y < 56 * k + 36; ++y)
            for (int x = 0; x < 80; ++x) n += t.picture.at(x, y) == 0xFFFFFF;
        return n;
    };
    EXPECT_GT(date_lit(before, 0), 0);
    EXPECT_GT(date_lit(after, 0), 0);
    EXPECT_EQ(date_lit(after, 1), 0);
    EXPECT_EQ(after.text["Start Time"], "2024-03-02T00:00:07Z");
}

TEST(HostTapeWriter, SavedNowAndThenEachFileEndsByteForByteAsSavedAfterEveryLine) {
    support::TempDir dir, every_line;
    const int64_t s = 1'000'000'000;
    const int64_t t0 = 1'709'337'590LL * s;  // 2024-03-01T23:59:50Z, the next hour's file from the second line
    std::mutex told_lock;  // told from the writer's thread, looked at from this one
    std::vector<int64_t> told;
    auto told_nothing = [&] {
        std::lock_guard<std::mutex> hold(told_lock);
        return told.empty();
    };
    {
        host::TapeWriter once({"", dir.path().string()}, {"x", "AB1CD", "857.84 Hz", "zavuziza"}, false, false,
                              std::chrono::hours(1));
        host::TapeWriter each({"", every_line.path().string()}, {"x", "AB1CD", "857.84 Hz", "zavuziza"}, false);
        once.on_written = [&](const TapeLine& l) {
            std::lock_guard<std::mutex> hold(told_lock);
            told.push_back(l.start.ns);
        };
        for (int k = 0; k < 4; ++k)
            for (host::TapeWriter* w : {&once, &each}) {
                TapeLine l;
                l.start = {t0 + k * 17 * s, false};
                l.band.assign(600 * 55, uint32_t(colour_of(k)));
                w->line(std::move(l));
            }
        each.finish();
        // The hour that is done is on disk; the next is not, until the end.
        const std::filesystem::path next = dir / "zavuziza-20240302-00.png";
        for (int tries = 0; tries < 500 && told_nothing(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(std::filesystem::exists(dir / "zavuziza-20240301-23.png"));
        EXPECT_FALSE(std::filesystem::exists(next));
        once.finish();
        EXPECT_FALSE(once.error());
    }
    for (const char* name : {"zavuziza-20240301-23.png", "zavuziza-20240302-00.png"})
        EXPECT_EQ(support::read_file(dir / name), support::read_file(every_line / name)) << name;
    EXPECT_EQ(tapecheck::read_tape(dir / "zavuziza-20240302-00.png").lines(), 3);
    // Each line told once, when the version that holds it was on disk.
    EXPECT_EQ(told, (std::vector<int64_t>{t0, t0 + 17 * s, t0 + 34 * s, t0 + 51 * s}));
}

TEST(HostTapeWriter, AStationStartedAgainGoesOnWithItsTapeAndLeavesAFileThatIsNotOneAlone) {
    support::TempDir dir;
    const int64_t s = 1'000'000'000;
    auto write_lines = [&](int64_t from_s, int n, const std::string& file) {
        host::TapeWriter writer({(dir / file).string(), ""}, {"dev", "AB1CD", "857.84 Hz", "zavuziza"}, false, true);
        for (int k = 0; k < n; ++k) {
            TapeLine l;
            l.start = {(from_s + 17 * k) * s, false};
            l.band.assign(600 * 55, colour_of(int(from_s) + k));
            writer.line(std::move(l));
        }
        writer.finish();
        return writer.error();
    };
    EXPECT_FALSE(write_lines(1'709'301'900, 2, "t.png"));
    const tapecheck::TapeFile first = tapecheck::read_tape(dir / "t.png");
    EXPECT_FALSE(write_lines(1'709'302'000, 1, "t.png"));
    const tapecheck::TapeFile both = tapecheck::read_tape(dir / "t.png");
    ASSERT_EQ(both.lines(), 4);  // the separator between
    EXPECT_TRUE(std::equal(first.picture.dots.begin(), first.picture.dots.end(), both.picture.dots.begin()));
    EXPECT_EQ(both.picture.at(100, 3 * 56), colour_of(1'709'302'000));
    EXPECT_EQ(both.text.at("Start Time"), "2024-03-01T14:05:00Z");

    const std::string other = "not a picture at all";
    dir.write("other.png", other);
    std::optional<std::string> error = write_lines(1'709'302'000, 1, "other.png");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not a tape"), std::string::npos) << *error;
    EXPECT_EQ(support::read_file(dir / "other.png"), other);
}

// The rows of line k of a tape against a line as the tape draws it.
bool line_shows(const tapecheck::TapeFile& tape, int k, const TapeLine& line, bool date) {
    std::vector<uint32_t> rows;
    host::TapeImage::render(line, date, rows);
    return std::equal(rows.begin(), rows.end(), tape.picture.dots.begin() + ptrdiff_t(k) * 56 * 680);
}

// A tape gone on with (a station started again) gets a "new session"
// separator from its last line's start, as its margin shows it, to the new
// line's: the margin's time on the last date shown, or the time since a
// recording's start, hours beyond 99 too.
TEST(HostTapeWriter, ATapeGoneOnWithGetsANewSessionSeparatorFromItsLastLinesStartToTheFirstNewLine) {
    const int64_t s = 1'000'000'000;
    const struct Case {
        const char* name;
        host::TapeTime first;  // of the tape's two lines, 17 s apart
        host::TapeTime again;
    } cases[] = {
        {"within the hour", {1'709'301'900LL * s, false}, {1'709'302'000LL * s + 250'000'000, false}},
        {"its last line after midnight", {1'709'337'590LL * s, false}, {1'709'338'200LL * s, false}},
        {"a recording without a time", {(99 * 3600 + 59 * 60 + 50) * s, true}, {(101 * 3600) * s, true}},
    };
    for (const Case& c : cases) {
        support::TempDir dir;
        auto write_lines = [&](host::TapeTime from, int n) {
            host::TapeWriter writer({(dir / "t.png").string(), ""}, {"dev", "AB1CD", "857.84 Hz", "zavuziza"}, false,
                                    true);
            for (int k = 0; k < n; ++k) {
                TapeLine l;
                l.start = {from.ns + 17 * k * s + 400'000'000, from.relative};
                l.band.assign(600 * 55, colour_of(k + 1));
                writer.line(std::move(l));
            }
            writer.finish();
            return writer.error();
        };
        ASSERT_FALSE(write_lines(c.first, 2)) << c.name;
        ASSERT_FALSE(write_lines(c.again, 1)) << c.name;
        const tapecheck::TapeFile tape = tapecheck::read_tape(dir / "t.png");
        ASSERT_EQ(tape.lines(), 4) << c.name;
        TapeLine separator;
        separator.kind = TapeLine::Kind::separator;
        separator.start = {c.first.ns + 17 * s, c.first.relative};
        separator.end = {c.again.ns + 400'000'000, c.again.relative};
        separator.reason = "new session";
        EXPECT_TRUE(line_shows(tape, 2, separator, !c.first.relative)) << c.name;
        EXPECT_EQ(tape.picture.at(100, 3 * 56), colour_of(1)) << c.name;
    }
}

// A tape damaged on the disk (a byte changed, its end cut off) is not gone
// on with, and is left as it is.
TEST(HostTapeWriter, ADamagedTapeIsNotGoneOnWith) {
    support::TempDir dir;
    {
        host::TapeWriter writer({(dir / "t.png").string(), ""}, {"dev", "AB1CD", "857.84 Hz", "zavuziza"}, false);
        TapeLine l;
        l.start = {1'709'301'900LL * 1'000'000'000, false};
        l.band.assign(600 * 55, colour_of(7));
        writer.line(std::move(l));
        writer.finish();
        ASSERT_FALSE(writer.error());
    }
    const std::string tape = support::read_file(dir / "t.png");
    std::string changed = tape;
    changed[tape.find("IDAT") + 40] ^= 0x01;
    for (const std::string& damaged : {changed, tape.substr(0, tape.size() - 20)}) {
        dir.write("d.png", damaged);
        host::TapeWriter writer({(dir / "d.png").string(), ""}, {"dev", "AB1CD", "857.84 Hz", "zavuziza"}, false, true);
        TapeLine l;
        l.start = {1'709'302'000LL * 1'000'000'000, false};
        l.band.assign(600 * 55, 0);
        writer.line(std::move(l));
        writer.finish();
        ASSERT_TRUE(writer.error());
        EXPECT_NE(writer.error()->find("not a tape"), std::string::npos) << *writer.error();
        EXPECT_EQ(support::read_file(dir / "d.png"), damaged);
    }
}

TEST(TapeTime, Iso8601TimesAreReadAsUtcOrWithTheirOffsetAndAnythingElseIsRefused) {
    const int64_t s = 1'000'000'000;
    struct Case {
        const char* text;
        std::optional<int64_t> ns;
    } cases[] = {
        {"2024-03-01T14:05:00Z", 1'709'301'900LL * s},
        {"2024-03-01T14:05:00", 1'709'301'900LL * s},
        {"2024-03-01 14:05:00", 1'709'301'900LL * s},
        {"2024-03-01T16:05:00+02:00", 1'709'301'900LL * s},
        {"2024-03-01T14:05:00.25Z", 1'709'301'900LL * s + s / 4},
        {"2024-02-30T14:05:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01", std::nullopt},
        {"2024-03-01T14:05:00Zjunk", std::nullopt},
        {"", std::nullopt},
        // The calendar's leap days, and a 60th second within its day only.
        {"2000-02-29T00:00:00Z", 951'782'400LL * s},
        {"2100-02-29T00:00:00Z", std::nullopt},
        {"2024-03-01T12:59:60Z", 1'709'297'999LL * s + s},
        {"2024-03-01T23:59:60Z", std::nullopt},
        // The last whole second that the nanoseconds hold, and past it.
        {"2262-04-11T23:47:15Z", 9'223'372'035LL * s},
        {"2262-04-11T23:47:15.999999999Z", 9'223'372'035LL * s + s - 1},
        {"2262-04-11T23:47:17Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"9999-12-31T23:59:59-23:59", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(host::parse_iso8601(c.text), c.ns) << c.text;
    EXPECT_EQ(host::clock_text({3723 * s, true}), "+01:02:03");
    EXPECT_EQ(host::iso8601_text({1'709'301'900LL * s, false}), "2024-03-01T14:05:00Z");
}

// Times from outside are refused beyond the tape's years; inside the tape
// any 63-bit time is written without overflow, and a clock started near the
// end stops there.
TEST(TapeTime, TheTapesYearsAndTimesAtTheEndsOfTheNanoseconds) {
    const int64_t s = 1'000'000'000, max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    EXPECT_TRUE(host::within_tape_years(0));
    EXPECT_TRUE(host::within_tape_years(7'289'654'399LL * s + s - 1));  // 2200-12-31T23:59:59.999999999Z
    EXPECT_FALSE(host::within_tape_years(7'289'654'400LL * s));
    EXPECT_FALSE(host::within_tape_years(-1));
    EXPECT_FALSE(host::within_tape_years(max));
    EXPECT_FALSE(host::within_tape_years(min));
    EXPECT_EQ(host::iso8601_text({max, false}), "2262-04-11T23:47:16Z");
    EXPECT_EQ(host::iso8601_text({min, false}), "1677-09-21T00:12:43Z");
    EXPECT_EQ(host::day_number({min, false}), -106752);
    EXPECT_EQ(host::iso8601_text({min, true}), "+00:00:00");
    EXPECT_EQ(host::iso8601_text({max, true}), "+2562047:47:16");
    EXPECT_EQ(host::TapeClock::live(max - s).at(pc::seconds(5)).ns, max);
    host::TapeClock recording = host::TapeClock::recording(max);
    recording.card(card(CardDirection::capturing, 7844, 0));
    EXPECT_EQ(recording.at(pc::seconds(1)).ns, max);
}

TEST(TapeTime, ARecordingsTimeRunsOnlyWhileTheCardCaptures) {
    host::TapeClock c = host::TapeClock::recording(100 * pc::kNanosPerSecond);
    c.card(card(CardDirection::capturing, 7844, pc::seconds(1)));
    EXPECT_EQ(c.at(pc::seconds(3)).ns, pc::seconds(102));
    c.card(card(CardDirection::idle, 0, pc::seconds(4)));
    c.card(card(CardDirection::playing, 21446, pc::seconds(5)));
    c.card(card(CardDirection::capturing, 7844, pc::seconds(10)));
    EXPECT_EQ(c.at(pc::seconds(11)).ns, pc::seconds(104));
    EXPECT_TRUE(host::TapeClock::recording(std::nullopt).at(0).relative);
}

TEST(TapeTime, TheBextOriginationDateAndTimeAreTheRecordingsStart) {
    support::TempDir dir;
    const std::string with = (dir / "bext.wav").string(), without = (dir / "plain.wav").string();
    const std::vector<short> silence(800);
    support::write_wav(with, silence, 8000, {.bext = support::BroadcastTime{"2024-03-01", "14:05:00"}});
    support::write_wav(without, silence, 8000);
    EXPECT_EQ(host::bext_origin(with), std::chrono::sys_seconds(std::chrono::seconds(1'709'301'900)));
    EXPECT_EQ(host::bext_origin(without), std::nullopt);
}

// The tape's clock ends in 2262: a recording's own time (its bext time, of
// any year the format writes) is taken only within the tape's years.
TEST(TapeTime, ARecordingsOwnTimeIsTakenOnlyWithinTheTapesYears) {
    support::TempDir dir;
    struct Case {
        const char* date;
        const char* time;
        bool reads;                       // as a date and time at all
        std::optional<int64_t> seconds;   // on the tape
    };
    const Case cases[] = {
        {"2200-12-31", "23:59:59", true, 7'289'654'399LL},
        {"1970-01-01", "00:00:00", true, 0},
        {"2300-01-01", "00:00:00", true, std::nullopt},
        {"1969-12-31", "23:59:59", true, std::nullopt},
        {"9999-12-31", "23:59:59", true, std::nullopt},
        {"0000-00-00", "00:00:00", false, std::nullopt},
        {"2024-02-30", "12:00:00", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "bext.wav").string();
        support::write_wav(path, std::vector<short>(800), 8000, {.bext = support::BroadcastTime{c.date, c.time}});
        const std::optional<std::chrono::sys_seconds> origin = host::bext_origin(path);
        ASSERT_EQ(origin.has_value(), c.reads) << c.date;
        if (!origin) continue;
        if (c.seconds)
            EXPECT_EQ(host::tape_moment(*origin), *c.seconds * pc::kNanosPerSecond) << c.date;
        else
            EXPECT_EQ(host::tape_moment(*origin), std::nullopt) << c.date;
    }
}

}  // namespace
