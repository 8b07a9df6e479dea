// The terminal run with --calls and --report: what is refused before the PC
// starts, and what a run accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "reports/ipfix_collector.h"
#include "station/reports/report_datagram.h"
#include "support/run.h"
#include "support/hell_station.h"
#include "support/tape_signal.h"
#include "support/wav_file.h"

namespace {

// Both runs must be refused with status 2, each for one cause only. The first gives everything
// --report needs except the station's call, since the fresh directory holds no CALLSIGN.TXT. The
// second leaves --report out, so the missing call cannot be what stops it.
TEST(ReportRun, TheStationsCallSignIsNeededAndACallsFileThatIsNoFileEndsTheRunAtStart) {
    support::TempDir dir;
    const std::vector<std::string> report = {"--headless", "--max-seconds", "1", "--report", "--locator", "FN31pr",
                                             "--dial", "14063000", "--report-to", "127.0.0.1:9"};
    support::ExeResult r = support::run_exe(report, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("CALLSIGN.TXT holds none"), std::string::npos) << r.err;

    // A FIFO exists under its name but is no regular file, and opening one for writing can block
    // until a reader comes, so the refusal has to come before any such open.
    ASSERT_EQ(::mkfifo((dir / "calls.fifo").c_str(), 0600), 0);
    r = support::run_exe({"--headless", "--max-seconds", "1", "--calls", "calls.fifo"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--calls calls.fifo: a FIFO, not a file"), std::string::npos) << r.err;
}

TEST(ReportRun, ARunWithReportsAndCallsStartsAndSendsNothingWhenNothingIsHeard) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    // Made before the run because its port goes into --report-to; whatever the run sends waits in
    // the socket until receive is called.
    reports_test::UdpCollector collector;
    const support::ExeResult r = support::run_exe(
        {"--headless", "--max-seconds", "2", "--calls", "calls.txt", "--alert", "W1AW", "--report", "--locator",
         "FN31pr", "--dial", "14063000", "--report-to", "127.0.0.1:" + std::to_string(collector.port())},
        dir);
    // Not the 2 of a refused start: the run got going, and with no keys given nothing ends it
    // before its two seconds are up.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "calls.txt"));
    // The calls file is created even when no call is heard, and stays empty.
    EXPECT_EQ(std::filesystem::file_size(dir / "calls.txt"), 0u);
    EXPECT_FALSE(collector.receive(500));
}

// --decode's PCs all append to the one calls file, opened first of all; the
// alerts are for live reception only.
TEST(ReportRun, DecodeOpensTheCallsFileBeforeAnyPcStarts) {
    support::TempDir dir;
    // The recording is a good one, so the refusals below come from the options and not from the
    // input.
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(2), 21446);
    ASSERT_EQ(::mkfifo((dir / "calls.fifo").c_str(), 0600), 0);
    support::ExeResult r = support::run_exe({"--decode", "rx.wav", "--calls", "calls.fifo"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("calls.fifo: a FIFO, not a file"), std::string::npos) << r.err;
    // No picture was written, so the run stopped before decoding.
    EXPECT_FALSE(std::filesystem::exists(dir / "rx.png"));

    r = support::run_exe({"--decode", "rx.wav", "--alert", "W1AW"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--alert is for reception as it happens"), std::string::npos) << r.err;

    // The same recording with a plain calls file goes through; --dial is accepted here without
    // --report.
    r = support::run_exe({"--decode", "rx.wav", "--calls", "calls.txt", "--dial", "14063000"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "rx.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "calls.txt"));
}

// A CQ received from a recording (its start given) with --report: the spot
// goes to the collector when the run ends, with the station's call, its
// locator, the dial plus the tone, the mode and the line's time; the alert
// is said on standard error.
TEST(ReportRun, ACqHeardGoesToTheCollectorWithEveryField) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "W1AW\n");
    hell::Conditions c;
    c.snr_db = 10;
    // The sender's call differs from the station's own W1AW, so a mix-up of the receiver and
    // sender fields would show.
    support::write_wav(dir / "cq.wav", hell::station_audio(hell::own_station_font(), "CQ CQ DE AB1CD AB1CD K", c), 21446);
    reports_test::UdpCollector collector;
    // The script's wait of 30 fits inside the 60-second limit, so the keys and not the limit end
    // the run, with status 0.
    const support::ExeResult r = support::run_headless(
        dir, "2<Enter><wait 30><Esc>3<Enter>",
        {"--input", "cq.wav", "--start-time", "2024-03-01T14:05:00Z", "--max-seconds", "60", "--report", "--locator",
         "FN31pr", "--dial", "14063000", "--report-to", "127.0.0.1:" + std::to_string(collector.port()), "--alert",
         "AB1CD"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The seconds are left open, because the line's start within the minute depends on the
    // reception.
    EXPECT_NE(r.err.find("heard AB1CD at 2024-03-01T14:05:"), std::string::npos) << r.err;
    const auto got = collector.receive(10000);
    ASSERT_TRUE(got);
    reports_test::Parser parser;
    const reports_test::Message m = parser.parse(got->first);
    ASSERT_EQ(m.templates.size(), 2u);
    // Fatal on a mismatch, since the checks below index both records: the receiver's first, then
    // the spot.
    ASSERT_EQ(m.records.size(), 2u);
    constexpr uint32_t kNet = host::ipfix::kEnterpriseNumber;
    using namespace host::ipfix;
    EXPECT_EQ(m.records[0].text(kNet, kReceiverCallsign), "W1AW");
    EXPECT_EQ(m.records[0].text(kNet, kReceiverLocator), "FN31pr");
    // rfind from position 0 tests for a prefix only, so what follows the program's name may change
    // freely.
    EXPECT_EQ(m.records[0].text(kNet, kDecodingSoftware).rfind("zavuziza ", 0), 0u);
    EXPECT_EQ(m.records[1].text(kNet, kSenderCallsign), "AB1CD");
    // The dial's 14063000 Hz plus a tone of 858 Hz.
    EXPECT_EQ(m.records[1].number(kNet, kFrequency), 14'063'858u);
    EXPECT_EQ(m.records[1].text(kNet, kMode), "HELL");
    EXPECT_EQ(m.records[1].number(kNet, kInformationSource), 1u);
    // Looked up under enterprise 0, as flowStartSeconds is one of IPFIX's standard elements and
    // not a private one.
    const uint64_t t = m.records[1].number(0, kFlowStartSeconds);
    // 1709301900 is 14:05:00 UTC on 1 March 2024, the given start time; the line must begin within
    // the minute after it.
    EXPECT_GE(t, 1'709'301'900u);
    EXPECT_LT(t, 1'709'301'960u);
}

}  // namespace
