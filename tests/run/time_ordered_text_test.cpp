// The combined text of several readers (a skimmer's receivers): from a
// recording each line goes on once no reader can still say an earlier one,
// so that the text is in time order whatever the readers' pace; live, a
// line waits at most the hold on the wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "host/run/time_ordered_text.h"

namespace {

using host::ReadLine;
using host::TimeOrderedText;
using Clock = TimeOrderedText::Clock;
using namespace std::chrono_literals;

constexpr int64_t kSecond = 1'000'000'000;

ReadLine line_at(int64_t seconds, double tone_hz, std::string text = "CQ") {
    ReadLine l;
    l.start = {seconds * kSecond, false};
    l.tone_hz = tone_hz;
    l.text = std::move(text);
    return l;
}

// "SECONDS@TONE" for each line, in the order given.
std::vector<std::string> said(const std::vector<ReadLine>& lines) {
    std::vector<std::string> out;
    for (const ReadLine& l : lines) out.push_back(std::to_string(l.start.ns / kSecond) + "@" + std::to_string(int(*l.tone_hz)));
    return out;
}

const Clock::time_point t0{};

TEST(TimeOrderedText, FromARecordingALineWaitsForEveryReaderThatCouldStillSayAnEarlierOne) {
    TimeOrderedText text(std::nullopt);
    text.newcomers_from(std::nullopt);
    text.open(1, 0);
    text.open(2, 3 * kSecond);
    // Reader 1 runs far ahead: minutes of lines while reader 2 says none.
    for (int64_t s = 0; s <= 170; s += 17) text.add(1, line_at(s, 600), t0);
    EXPECT_EQ(said(text.take_due(t0 + 1h)), (std::vector<std::string>{"0@600"})) << "before reader 2 started";
    // Reader 2's first line, long after reader 1's later ones came.
    text.add(2, line_at(3, 1300), t0 + 1h);
    EXPECT_EQ(said(text.take_due(t0 + 1h)), (std::vector<std::string>{}))
        << "reader 2 may say another line in its line's second";
    text.add(2, line_at(20, 1300), t0 + 1h);
    EXPECT_EQ(said(text.take_due(t0 + 1h)), (std::vector<std::string>{"3@1300", "17@600"}));
    // A reader that ends holds nothing back; the last reader's last line
    // waits for the end.
    text.close(2);
    EXPECT_EQ(said(text.take_due(t0 + 1h)),
              (std::vector<std::string>{"20@1300", "34@600", "51@600", "68@600", "85@600", "102@600", "119@600", "136@600",
                                        "153@600"}));
    EXPECT_EQ(said(text.take_all()), (std::vector<std::string>{"170@600"}));
    EXPECT_EQ(text.held(), 0u);
}

TEST(TimeOrderedText, FromARecordingAReaderYetToStartHoldsBackWhatItCouldSayBefore) {
    TimeOrderedText text(std::nullopt);
    text.open(1, 0);
    text.newcomers_from(30 * kSecond);
    for (int64_t s : {0, 17, 34, 51}) text.add(1, line_at(s, 600), t0);
    EXPECT_EQ(said(text.take_due(t0)), (std::vector<std::string>{"0@600", "17@600"}));
    text.open(2, 30 * kSecond);
    text.newcomers_from(60 * kSecond);
    EXPECT_EQ(said(text.take_due(t0)), (std::vector<std::string>{})) << "reader 2 starts before 34";
    // A line of a reader not waited for goes in its place.
    text.add(-1, line_at(31, 2000), t0);
    text.add(2, line_at(31, 1300), t0);
    text.add(2, line_at(48, 1300), t0);
    EXPECT_EQ(said(text.take_due(t0)), (std::vector<std::string>{"31@1300", "31@2000", "34@600"}));
    text.newcomers_from(std::nullopt);
    text.close(1);
    text.close(2);
    EXPECT_EQ(said(text.take_due(t0)), (std::vector<std::string>{"48@1300", "51@600"}));
}

// Readers said apart at random paces, looked at at random moments: the
// text is every line in time order (then tone, then text), every time.
TEST(TimeOrderedText, FromARecordingTheTextIsTheSameWhateverThePaceOfTheReaders) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        const int readers = 2 + int(random() % 6);
        struct Reader {
            std::vector<ReadLine> lines;
            size_t said = 0;
            bool open = false;
            int64_t start_s = 0;
            int64_t lead_s = 0;  // started this long after its first line's time
        };
        std::vector<Reader> r;
        r.resize(size_t(readers));
        std::vector<ReadLine> every;
        for (int i = 0; i < readers; ++i) {
            r[size_t(i)].start_s = int64_t(random() % 120);
            r[size_t(i)].lead_s = int64_t(random() % 5);
            for (int64_t s = r[size_t(i)].start_s; s < 400; s += 16 + int64_t(random() % 3)) {
                // Readers started together say lines in the same seconds.
                ReadLine l = line_at(s, 400 + 250 * (i % 4), i < 4 ? "A" : "B");
                r[size_t(i)].lines.push_back(l);
                every.push_back(l);
            }
        }
        std::sort(every.begin(), every.end(), [](const ReadLine& a, const ReadLine& b) {
            return std::tie(a.start.ns, *a.tone_hz, a.text) < std::tie(b.start.ns, *b.tone_hz, b.text);
        });
        TimeOrderedText text(std::nullopt);
        std::vector<ReadLine> out;
        auto take = [&](std::vector<ReadLine> due) { out.insert(out.end(), due.begin(), due.end()); };
        // The audio runs on; readers start as it reaches them, with a lead
        // of up to 4 s (as a skimmer's receiver starts a little before its
        // signal was found), and say their lines at any moment after.
        for (int64_t now_s = 0; now_s < 520; ++now_s) {
            for (int i = 0; i < readers; ++i) {
                Reader& x = r[size_t(i)];
                if (!x.open && x.said == 0 && x.start_s + x.lead_s <= now_s) {
                    text.open(i, x.start_s * kSecond);
                    x.open = true;
                }
            }
            text.newcomers_from(now_s < 420 ? std::optional<int64_t>((now_s - 4) * kSecond) : std::nullopt);
            for (int i = 0; i < readers; ++i) {
                Reader& x = r[size_t(i)];
                // A line once the audio is past its start, one reader far behind.
                while (x.open && x.said < x.lines.size() && x.lines[x.said].start.ns / kSecond < now_s &&
                       random() % (i == 0 ? 40 : 3) == 0)
                    text.add(i, x.lines[x.said++], t0);
                if (x.open && x.said == x.lines.size() && now_s >= 420) {
                    text.close(i);
                    x.open = false;
                }
            }
            if (random() % 4 == 0) take(text.take_due(t0));
        }
        for (Reader& x : r)
            while (x.said < x.lines.size()) text.add(-1, x.lines[x.said++], t0);
        take(text.take_all());
        ASSERT_EQ(said(out), said(every)) << "seed " << seed;
    }
}

TEST(TimeOrderedText, LiveALineWaitsAtMostTheHoldOnTheWallClockAndALateOneStillGoesOn) {
    TimeOrderedText text(60s);
    text.open(1, 0);  // live, no reader is waited for
    text.add(1, line_at(100, 600), t0);
    text.add(2, line_at(95, 1300), t0 + 30s);
    EXPECT_EQ(said(text.take_due(t0 + 59s)), (std::vector<std::string>{}));
    // The first line's time is up: the earlier one waiting goes with it.
    EXPECT_EQ(said(text.take_due(t0 + 60s)), (std::vector<std::string>{"95@1300", "100@600"}));
    // A stalled reader holds nothing: the others' lines go on in their time.
    text.add(1, line_at(117, 600), t0 + 70s);
    EXPECT_EQ(said(text.take_due(t0 + 130s)), (std::vector<std::string>{"117@600"}));
    // Its line, later than the hold, goes on at the next look, out of its place.
    text.add(3, line_at(90, 2000), t0 + 200s);
    text.add(1, line_at(134, 600), t0 + 200s);
    EXPECT_EQ(said(text.take_due(t0 + 200s)), (std::vector<std::string>{}));
    EXPECT_EQ(said(text.take_due(t0 + 260s)), (std::vector<std::string>{"90@2000", "134@600"}));
    EXPECT_EQ(text.held(), 0u);
}

}  // namespace
