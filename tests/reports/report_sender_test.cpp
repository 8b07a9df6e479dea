/*
 * Drives the report sender against a collector on this machine, and once against a host name that
 * does not resolve. Each test fills the settings, makes the sender in an inner block and hands it
 * spots through heard(). The end of that block destroys the sender before the socket or the error
 * stream is looked at, so what it still held has been dealt with by then.
 */
#include "station/reports/report_sender.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "reports/ipfix_collector.h"

namespace {

using namespace host::ipfix;
using reports_test::Field;

// The enterprise number expected on the network's own elements; the start time alone carries 0, as
// a standard IPFIX element.
constexpr uint32_t kNet = kEnterpriseNumber;

// The templates as the network's collector reads them.
void expect_templates(const reports_test::Message& m) {
    // A failed ASSERT returns from this helper only. That keeps the indexing below in range, but
    // the calling test goes on.
    ASSERT_EQ(m.templates.size(), 2u);
    const reports_test::Template& r = m.templates[0];
    EXPECT_TRUE(r.options);
    EXPECT_EQ(r.id, kReceiverTemplateId);
    EXPECT_EQ(r.scope_fields, 0);
    ASSERT_EQ(r.fields.size(), 3u);
    const uint16_t receiver_elements[] = {kReceiverCallsign, kReceiverLocator, kDecodingSoftware};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.fields[i].element, receiver_elements[i]);
        EXPECT_EQ(r.fields[i].length, kVariableLength);
        EXPECT_EQ(r.fields[i].enterprise, kNet);
    }
    const reports_test::Template& s = m.templates[1];
    EXPECT_FALSE(s.options);
    EXPECT_EQ(s.id, kSenderTemplateId);
    // Element, length and enterprise, compared index by index, so the order counts too. The
    // frequency in hertz has four bytes, up to 4,294,967,295.
    const Field sender_fields[] = {{kSenderCallsign, kVariableLength, kNet},
                                   {kFrequency, 4, kNet},
                                   {kMode, kVariableLength, kNet},
                                   {kInformationSource, 1, kNet},
                                   {kFlowStartSeconds, 4, 0}};
    ASSERT_EQ(s.fields.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.fields[i].element, sender_fields[i].element) << i;
        EXPECT_EQ(s.fields[i].length, sender_fields[i].length) << i;
        EXPECT_EQ(s.fields[i].enterprise, sender_fields[i].enterprise) << i;
    }
}

// The sender on the wall clock: what waits goes when it ends, to the
// collector named, every field as sent.
TEST(HostReportSender, TheCollectorReadsEveryFieldByTheTemplates) {
    reports_test::UdpCollector collector;
    std::ostringstream err;
    host::ReportSettings settings;
    settings.receiver = {"N0CALL", "JO62qm", "zavuziza 9.8.7"};
    settings.collector_host = "127.0.0.1";
    settings.collector_port = collector.port();
    {
        host::ReportSender sender(settings, err);
        sender.heard("AB1CD", 14'063'858, 1'709'301'917);
        sender.heard("DL/W1AW/P", 7'040'900, 1'709'301'934);
        sender.heard("AB1CD", 14'063'858, 1'709'301'951);  // again within five minutes: dropped
    }
    const auto got = collector.receive(10000);
    ASSERT_TRUE(got);
    reports_test::Parser parser;
    const reports_test::Message m = parser.parse(got->first);
    EXPECT_EQ(m.version, 10);
    EXPECT_NE(m.domain, 0u);
    // An IPFIX sequence number counts the data records sent before this message, so the first
    // message has 0.
    EXPECT_EQ(m.sequence, 0u);
    expect_templates(m);
    // One receiver record and two spots. The second AB1CD came 34 seconds after the first (951 -
    // 917) and would make a fourth record if it were sent.
    ASSERT_EQ(m.records.size(), 3u);
    const reports_test::Record& r = m.records[0];
    EXPECT_EQ(r.template_id, kReceiverTemplateId);
    EXPECT_EQ(r.text(kNet, kReceiverCallsign), "N0CALL");
    EXPECT_EQ(r.text(kNet, kReceiverLocator), "JO62qm");
    EXPECT_EQ(r.text(kNet, kDecodingSoftware), "zavuziza 9.8.7");
    struct Spot {
        const char* call;
        uint64_t hz, at;
    };
    const Spot spots[] = {{"AB1CD", 14'063'858, 1'709'301'917}, {"DL/W1AW/P", 7'040'900, 1'709'301'934}};
    for (size_t i = 0; i < 2; ++i) {
        const reports_test::Record& s = m.records[1 + i];
        EXPECT_EQ(s.template_id, kSenderTemplateId);
        EXPECT_EQ(s.text(kNet, kSenderCallsign), spots[i].call);
        EXPECT_EQ(s.number(kNet, kFrequency), spots[i].hz);
        EXPECT_EQ(s.text(kNet, kMode), "HELL");
        EXPECT_EQ(s.number(kNet, kInformationSource), kAutomaticallyExtracted);
        EXPECT_EQ(s.number(0, kFlowStartSeconds), spots[i].at);
    }
    EXPECT_EQ(err.str(), "");
}

// Full datagrams go at once and the one left at the end after them: all
// from one source port.
TEST(HostReportSender, EveryDatagramLeavesFromOnePort) {
    reports_test::UdpCollector collector;
    std::ostringstream err;
    host::ReportSettings settings;
    settings.receiver = {"N0CALL", "JO62", "zavuziza 9.8.7"};
    settings.collector_host = "localhost";
    settings.collector_port = collector.port();
    {
        host::ReportSender sender(settings, err);
        // The 300 calls all differ, so none is dropped as a repeat: i = 0 gives W0AXYA, i = 259
        // gives W9ZXYA, and i = 260 starts over with the last letter changed, W0AXYB.
        for (int i = 0; i < 300; ++i)
            sender.heard("W" + std::to_string(i % 10) + std::string(1, char('A' + i / 10 % 26)) + "XY" +
                             std::string(1, char('A' + i / 260)),
                         3'580'000, 1'709'301'917);
    }
    std::set<uint16_t> ports;
    size_t spots = 0, datagrams = 0;
    reports_test::Parser parser;
    while (const auto got = collector.receive(2000)) {
        ports.insert(got->second);
        // One record of each datagram is the receiver's and is not counted as a spot.
        spots += parser.parse(got->first).records.size() - 1;
        ++datagrams;
    }
    // With a single datagram the check of the port would prove nothing.
    EXPECT_GE(datagrams, 2u);
    EXPECT_EQ(spots, 300u);
    EXPECT_EQ(ports.size(), 1u);
}

TEST(HostReportSender, ACollectorThatCannotBeFoundIsSaidOnce) {
    std::ostringstream err;
    host::ReportSettings settings;
    settings.receiver = {"N0CALL", "JO62", "zavuziza"};
    // The top-level domain .invalid is reserved and never resolves, so the lookup fails on any
    // machine.
    settings.collector_host = "no-such-host.invalid";
    {
        host::ReportSender sender(settings, err);
        sender.heard("AB1CD", 14'063'858, 1'709'301'917);
    }
    EXPECT_NE(err.str().find("cannot find no-such-host.invalid"), std::string::npos) << err.str();
}

}  // namespace
