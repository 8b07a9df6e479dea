/*
 * Feeds hand-made reader lines to the part that picks out calls, and checks what comes out at each
 * end: the calls file, the alert and the report packet caught by a local UDP collector. One run
 * takes three lines through a single sink, so file, alert and records must agree on call, time and
 * frequency. The other tests take the log line's format, the refusal of an unfit calls file and
 * the alert list's parsing on their own.
 */
#include "host/run/calls_heard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "host/host_error.h"
#include "reports/ipfix_collector.h"
#include "support/run.h"

namespace {

// The time is given in whole seconds and stored in nanoseconds; each character gets the same high
// confidence, 0.95, so doubt in the reading plays no part.
host::ReadLine read_line(const std::string& text, int64_t utc_s, std::optional<int64_t> dial_hz, double tone_hz) {
    host::ReadLine line;
    line.start = host::TapeTime{utc_s * 1'000'000'000LL, false};
    line.dial_hz = dial_hz;
    line.tone_hz = tone_hz;
    line.text = text;
    line.confidence.assign(text.size(), 0.95f);
    return line;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The calls heard go to the file, the alert to standard error and the title,
// and the spots to the collector, with the dial plus the tone.
TEST(HostCallsHeard, FileAlertAndReportsFromTheReadersLines) {
    support::TempDir dir;
    reports_test::UdpCollector collector;
    std::ostringstream err;
    std::vector<std::string> titles;
    host::CallsHeardSettings settings;
    settings.calls_file = (dir / "calls.txt").string();
    settings.alert_calls = host::alert_calls("w1aw,DL1ABC");
    settings.dial_hz = 7'040'000;  // for the lines without a rig's dial
    host::ReportSettings report;
    report.receiver = {"N0CALL", "JO62qm", "zavuziza 1.0"};
    report.collector_host = "127.0.0.1";
    report.collector_port = collector.port();
    settings.report = report;
    // The line already there must still come first afterwards: the file is added to, not begun
    // anew.
    dir.write("calls.txt", "an earlier run's line\n");
    {
        host::CallsHeard calls(settings, err, [&titles](const std::string& s) { titles.push_back(s); });
        host::ReadLineSink sink = calls.sink();
        // 14,063,000 + 857.84 = 14,063,857.84 Hz, rounded to 14063858 in the file and in the
        // report.
        sink(read_line("CQ CQ DE AB1CD AB1CD K ", 1'709'301'917, 14'063'000, 857.84));
        // No call in this one, so it must leave neither a line nor a record.
        sink(read_line("VVV VVV ", 1'709'301'934, 14'063'000, 857.84));
        // Without a dial of its own the line takes the settings' dial: 7,040,000 + 1,500 =
        // 7,041,500 Hz. The alert for w1aw must match inside DL/W1AW/P.
        sink(read_line("CQ DE DL/W1AW/P DL/W1AW/P K", 1'709'301'951, std::nullopt, 1500.0));
    }
    EXPECT_EQ(lines_of(dir / "calls.txt"),
              (std::vector<std::string>{"an earlier run's line",
                                        "2024-03-01T14:05:17Z\t14063858\tAB1CD\tCQ CQ DE AB1CD AB1CD K ",
                                        "2024-03-01T14:05:51Z\t7041500\tDL/W1AW/P\tCQ DE DL/W1AW/P DL/W1AW/P K"}));
    EXPECT_EQ(err.str(), "heard DL/W1AW/P at 2024-03-01T14:05:51Z\n");
    EXPECT_EQ(titles, std::vector<std::string>{"heard DL/W1AW/P at 2024-03-01T14:05:51Z"});
    const auto got = collector.receive(10000);
    ASSERT_TRUE(got);
    reports_test::Parser parser;
    const reports_test::Message m = parser.parse(got->first);
    ASSERT_EQ(m.records.size(), 3u);
    constexpr uint32_t kNet = host::ipfix::kEnterpriseNumber;
    EXPECT_EQ(m.records[1].text(kNet, host::ipfix::kSenderCallsign), "AB1CD");
    EXPECT_EQ(m.records[1].number(kNet, host::ipfix::kFrequency), 14'063'858u);
    EXPECT_EQ(m.records[1].number(0, host::ipfix::kFlowStartSeconds), 1'709'301'917u);
    EXPECT_EQ(m.records[2].text(kNet, host::ipfix::kSenderCallsign), "DL/W1AW/P");
    EXPECT_EQ(m.records[2].number(kNet, host::ipfix::kFrequency), 7'041'500u);
}

TEST(CallsHeard, WithoutADialTheToneStandsAlone) {
    // 3,723 seconds are 1 h 2 min 3 s, written with a plus as time into the recording.
    host::CallHeard heard{"AB1CD", host::TapeTime{3'723'000'000'000LL, true}, std::nullopt, 857.84, "DE AB1CD AB1CD"};
    EXPECT_EQ(host::call_log_line(heard, std::nullopt), "+01:02:03\t857.8\tAB1CD\tDE AB1CD AB1CD\n");
    // A tab or line end in the text would split the record, so each becomes a space.
    heard.line = "A\tB\nC";
    EXPECT_EQ(host::call_log_line(heard, 3'580'000), "+01:02:03\t3580858\tAB1CD\tA B C\n");
}

TEST(CallsHeard, ACallsFileThatIsNoFileIsRefused) {
    support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    host::CallsHeardSettings settings;
    settings.calls_file = (dir / "fifo").string();
    std::ostringstream err;
    EXPECT_THROW(host::CallsHeard(settings, err, nullptr), host::HostError);
    settings.calls_file = dir.path().string();
    EXPECT_THROW(host::CallsHeard(settings, err, nullptr), host::HostError);
}

TEST(CallsHeard, AlertCallsAreCallSignsSeparatedByCommas) {
    // Prefix and suffix are dropped and letters raised, leaving the bare call to match.
    EXPECT_EQ(host::alert_calls("w1aw,DL/AB1CD/P"), (std::vector<std::string>{"W1AW", "AB1CD"}));
    for (const char* bad : {"", "W1AW,", "W1AW, AB1CD", "CQ", "W1AW;AB1CD"}) EXPECT_THROW(host::alert_calls(bad), host::HostError) << bad;
}

}  // namespace
