/*
 * Checks when reception reports are sent and what they contain, without a network or a real clock.
 * Time is an argument of each call to ReceptionReports, so hours pass in a loop, and the seed
 * makes each run repeatable. The datagrams are decoded with the test collector's Parser, which
 * also proves that they are well formed and that templates come before the data that needs them.
 * The last test checks the locator syntax on its own.
 */
#include "station/reports/reception_reports.h"

#include <gtest/gtest.h>

#include <set>

#include "reports/ipfix_collector.h"
#include "station/reports/locator.h"

namespace {

using host::ReceptionReports;
using host::SenderRecord;
using reports_test::Message;
using reports_test::Parser;

constexpr uint32_t kNet = host::ipfix::kEnterpriseNumber;
// A whole minute, so offsets from it that are multiples of 60 fall on second 0.
constexpr int64_t kStart = 1'709'301'900;  // 2024-03-01T14:05:00Z

host::ReceiverRecord receiver() { return {"N0CALL", "JO62qm", "zavuziza 1.0.0"}; }

// Runs the rules on a clock stepped a second at a time, with a call heard
// at each of `heard` (seconds from the start), and keeps what they send.
struct RulesRun {
    std::vector<std::pair<int64_t, Message>> sent;  // when, what
    Parser parser;
};

// `heard` must be in ascending order of time and start no earlier than 0: an entry is taken only
// when the clock equals its time, so one that was passed over would block all those after it.
// Several entries may share a second.
RulesRun run_rules(uint32_t seed, const std::vector<std::pair<int64_t, std::string>>& heard, int64_t seconds) {
    ReceptionReports reports(receiver(), seed, kStart);
    RulesRun run;
    size_t next = 0;
    for (int64_t t = kStart; t <= kStart + seconds; ++t) {
        while (next < heard.size() && kStart + heard[next].first == t) {
            reports.heard(SenderRecord{heard[next].second, 14'063'858, t}, t);
            ++next;
        }
        // Asked again each second, after that second's calls have been handed in, because a
        // datagram that fills up can become due before the regular turn. The one parser of the run
        // keeps the templates for the datagrams that come without them.
        if (t >= reports.next_due_s())
            for (const std::vector<uint8_t>& d : reports.due(t)) run.sent.emplace_back(t, run.parser.parse(d));
    }
    return run;
}

std::vector<std::string> calls_of(const Message& m) {
    std::vector<std::string> calls;
    // Records of other templates, such as those describing the receiver, are passed over.
    for (const reports_test::Record& r : m.records)
        if (r.template_id == host::ipfix::kSenderTemplateId) calls.push_back(r.text(kNet, host::ipfix::kSenderCallsign));
    return calls;
}

TEST(ReceptionReports, EachCallAtMostOnceInFiveMinutesAndWhereItWasOnceAnHour) {
    ReceptionReports reports(receiver(), 1, kStart);
    struct Case {
        int64_t at_s;
        const char* call;
        uint32_t hz;
        bool reported;
    };
    // The cases share one object, so their order matters. Refused hearings must leave no trace:
    // the one at 299 neither restarts the five minutes, or 301 would be refused, nor replaces the
    // remembered frequency, or 300 would count as moved. At 300 the call is 442 Hz from its last
    // report, at 301 exactly 500 Hz. W1AW was reported at 10, so 3600 is ten seconds short of the
    // hour.
    const Case cases[] = {
        {0, "AB1CD", 14'063'858, true},
        {10, "AB1CD", 14'063'858, false},
        {10, "W1AW", 14'063'858, true},
        {299, "AB1CD", 7'040'858, false},   // moved, but within five minutes
        {300, "AB1CD", 14'064'300, false},  // five minutes on, where it was
        {301, "AB1CD", 14'064'358, true},   // moved by 500 Hz
        {3600, "W1AW", 14'063'858, false},
        {3610, "W1AW", 14'063'858, true},   // an hour on
    };
    for (const Case& c : cases)
        EXPECT_EQ(reports.heard({c.call, c.hz, kStart + c.at_s}, kStart + c.at_s), c.reported) << c.call << " at " << c.at_s;
}

TEST(ReceptionReports, DatagramsFiveMinutesApartOffTheMinuteWithTemplatesFirstAndHourly) {
    // A call every 20 s for three hours, always a new one.
    std::vector<std::pair<int64_t, std::string>> heard;
    // The digit, the first letter and the second letter count like the places of a number, which
    // keeps the calls distinct: i = 275 gives K5ABB. A repeated call could be refused and leave
    // nothing to send.
    for (int i = 0; i < 3 * 180; ++i) heard.emplace_back(5 + 20 * i, "K" + std::to_string(i % 10) + "A" + std::string(1, char('A' + i / 10 % 26)) + std::string(1, char('A' + i / 260)));
    for (uint32_t seed : {1u, 2u, 3u, 99u, 12345u}) {
        const RulesRun run = run_rules(seed, heard, 3 * 3600 + 600);
        // 11400 seconds have room for about 38 datagrams five minutes apart. The check also covers
        // the access to sent[3] below.
        ASSERT_GT(run.sent.size(), 30u);
        int64_t last = 0, last_templates = 0;
        std::set<uint32_t> domains;
        uint32_t records = 0;
        for (size_t i = 0; i < run.sent.size(); ++i) {
            const auto& [t, m] = run.sent[i];
            SCOPED_TRACE("seed " + std::to_string(seed) + ", datagram " + std::to_string(i));
            if (i > 0) {
                EXPECT_GE(t - last, ReceptionReports::kDatagramIntervalS);
            }
            const int64_t second = t % 60;
            EXPECT_TRUE(second > ReceptionReports::kMinuteMarginS && second < 60 - ReceptionReports::kMinuteMarginS)
                << "sent at second " << second;
            const bool templates = !m.templates.empty();
            if (i < 3) {
                EXPECT_TRUE(templates);
            }
            // The two branches bound the repeat from both sides: after the first three datagrams,
            // templates may not return before the interval is over, and a datagram without them
            // may not go once it is.
            if (templates) {
                EXPECT_EQ(m.templates.size(), 2u);
                if (i >= 3) {
                    EXPECT_GE(t - last_templates, ReceptionReports::kTemplateIntervalS);
                }
                last_templates = t;
            } else {
                EXPECT_LT(t - last_templates, ReceptionReports::kTemplateIntervalS);
            }
            // The sequence number counts the records in earlier datagrams, not the datagrams, and
            // leaves out the present one's own.
            EXPECT_EQ(m.sequence, records);
            records += uint32_t(m.records.size());
            domains.insert(m.domain);
            EXPECT_EQ(m.export_time, uint32_t(t));
            last = t;
        }
        EXPECT_EQ(domains.size(), 1u);
        // The fourth datagram is the first that has to do without templates, so they are not
        // simply sent every time.
        EXPECT_FALSE(run.sent[3].second.templates.size());
    }
}

TEST(ReceptionReports, AFullDatagramGoesAtOnceAndNoneIsOverTheLimit) {
    std::vector<std::pair<int64_t, std::string>> heard;
    // A hundred calls in each of the seconds 1 to 4, all six characters long, so their records are
    // of equal size.
    for (int i = 0; i < 400; ++i) heard.emplace_back(1 + i / 100, "DL" + std::to_string(i % 10) + std::string(1, char('A' + i / 10 % 26)) + std::string(1, char('A' + i / 260)) + "Z");
    const RulesRun run = run_rules(7, heard, 10);
    // 400 calls in four seconds: whole datagrams went before the first turn.
    ASSERT_GE(run.sent.size(), 3u);
    std::set<std::string> calls;
    for (const auto& [t, m] : run.sent) {
        EXPECT_LE(m.length, host::kMaxDatagramBytes);
        // Less than 40 bytes may be left over, which shows that these went because they were full.
        // Calls still waiting when the run ends are not in `sent`.
        EXPECT_GT(m.length, host::kMaxDatagramBytes - 40);
        for (const std::string& c : calls_of(m)) EXPECT_TRUE(calls.insert(c).second) << c << " twice";
    }
}

TEST(ReceptionReports, FlushSendsWhatWaitsAndNothingWhenNothingWaits) {
    ReceptionReports reports(receiver(), 5, kStart);
    EXPECT_TRUE(reports.flush(kStart + 1).empty());
    reports.heard({"AB1CD", 7'040'857, kStart + 2}, kStart + 2);
    EXPECT_TRUE(reports.due(kStart + 3).empty());  // before its turn
    // Unlike due(), flush() does not wait for the turn.
    const auto out = reports.flush(kStart + 4);
    ASSERT_EQ(out.size(), 1u);
    // A new parser knows no templates, so this datagram has to bring its own.
    Parser parser;
    EXPECT_EQ(calls_of(parser.parse(out[0])), std::vector<std::string>{"AB1CD"});
}

TEST(MaidenheadLocator, FieldsSquaresAndSubsquares) {
    struct Case {
        const char* text;
        const char* locator;  // nullptr: refused
    };
    // Pairs alternate between letters and digits: A to R, digits, A to X, digits. Four, six or
    // eight characters are accepted, in either case, and come back with the first pair in capitals
    // and the third in small letters. SN31 fails because S is past R, FN31yz because y is past x.
    const Case cases[] = {
        {"FN31", "FN31"},       {"fn31pr", "FN31pr"},   {"JO62QM", "JO62qm"}, {"RR99xx", "RR99xx"},
        {"AA00aa00", "AA00aa00"}, {"FN31pr12", "FN31pr12"}, {"SN31", nullptr}, {"FN3", nullptr},
        {"FN31p", nullptr},     {"FN31yz", nullptr},    {"F131", nullptr},    {"FNA1", nullptr},
        {"", nullptr},          {"FN31pr1", nullptr},   {"FN31pr12ab", nullptr}, {"FN 31", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> got = host::maidenhead_locator(c.text);
        if (c.locator) {
            EXPECT_EQ(got, std::optional<std::string>(c.locator)) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}

}  // namespace
