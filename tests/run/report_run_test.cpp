// The terminal run with --calls and --report: what is refused before the PC
// starts, and what a run accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "reports/ipfix_collector.h"
#include "support/run.h"
#include "support/tape_signal.h"

namespace {

TEST(ReportRun, TheStationsCallSignIsNeededAndACallsFileThatIsNoFileEndsTheRunAtStart) {
    support::TempDir dir;
    const std::vector<std::string> report = {"--headless", "--max-seconds", "1", "--report", "--locator", "FN31pr",
                                             "--dial", "14063000", "--report-to", "127.0.0.1:9"};
    support::ExeResult r = support::run_exe(report, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("CALLSIGN.TXT holds none"), std::string::npos) << r.err;

    ASSERT_EQ(::mkfifo((dir / "calls.fifo").c_str(), 0600), 0);
    r = support::run_exe({"--headless", "--max-seconds", "1", "--calls", "calls.fifo"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--calls calls.fifo: a FIFO, not a file"), std::string::npos) << r.err;
}

TEST(ReportRun, ARunWithReportsAndCallsStartsAndSendsNothingWhenNothingIsHeard) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    reports_test::UdpCollector collector;
    const support::ExeResult r = support::run_exe(
        {"--headless", "--max-seconds", "2", "--calls", "calls.txt", "--alert", "W1AW", "--report", "--locator",
         "FN31pr", "--dial", "14063000", "--report-to", "127.0.0.1:" + std::to_string(collector.port())},
        dir);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "calls.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir / "calls.txt"), 0u);
    EXPECT_FALSE(collector.receive(500));
}

// --decode's PCs all append to the one calls file, opened first of all; the
// alerts are for live reception only.
TEST(ReportRun, DecodeOpensTheCallsFileBeforeAnyPcStarts) {
    support::TempDir dir;
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(2), 21446);
    ASSERT_EQ(::mkfifo((dir / "calls.fifo").c_str(), 0600), 0);
    support::ExeResult r = support::run_exe({"--decode", "rx.wav", "--calls", "calls.fifo"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("calls.fifo: a FIFO, not a file"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "rx.png"));

    r = support::run_exe({"--decode", "rx.wav", "--alert", "W1AW"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--alert is for reception as it happens"), std::string::npos) << r.err;

    r = support::run_exe({"--decode", "rx.wav", "--calls", "calls.txt", "--dial", "14063000"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "rx.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "calls.txt"));
}

}  // namespace
