#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run/options.h"

namespace {

host::HostOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zavuziza");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return host::parse_options(int(args.size()), argv.data());
}

std::string refusal(const std::vector<std::string>& args) {
    try {
        parse(args);
    } catch (const host::HostError& e) {
        return e.what();
    }
    return "accepted";
}

// A number is read as it is typed: the forms a C++ conversion would take as
// well (hex, an exponent, a plus sign, a point in a whole number) are
// refused, quoting the text and the range; and a mistake that CLI11 itself
// finds anywhere on the line is named before any number is read.
TEST(Options, NumbersAreReadAsTypedAfterTheParse) {
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--scale", "0x4"}, "--scale 0x4: not a whole factor from 1 to 16"},
        {{"--scale", "4.0"}, "--scale 4.0: not a whole factor from 1 to 16"},
        {{"--tone", "+900"}, "--tone +900: not a number from 300 to 2700"},
        {{"--tone", "9e2"}, "--tone 9e2: not a number from 300 to 2700"},
        {{"--rx-ppm", "-"}, "--rx-ppm -: not a number from -2000 to 2000"},
        {{"--tx-ppm", "-2000.01"}, "--tx-ppm -2000.01: not a number from -2000 to 2000"},
        {{"--rig", "99999999999999999999"}, "--rig 99999999999999999999: not a whole number from 1 to 99999999"},
        {{"--rig-speed", "49"}, "--rig-speed 49: not a whole number from 50 to 10000000"},
        {{"--tx-timeout", "86401"}, "--tx-timeout 86401: not a whole number from 1 to 86400"},
        {{"--jobs", "1025"}, "--jobs 1025: not a number of PCs from 1 to 1024"},
        {{"--max-seconds", "1e3"}, "--max-seconds 1e3: not a positive number of seconds"},
        {{"--max-seconds", "1000000000.5"}, "--max-seconds 1000000000.5: not a positive number of seconds"},
        {{"--scale", "0", "stray"}, "The following argument was not expected: stray"},
        {{"--tone", "1", "--bogus"}, "The following argument was not expected: --bogus"},
        {{"--headless", "--tone", "1", "--scale", "0"}, "--scale 0: not a whole factor from 1 to 16"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.said) << c.args[0] << " " << c.args[1];
}

TEST(Options, NumbersAtTheEdgesOfTheirRanges) {
    host::HostOptions o = parse({"--headless", "--scale", "016", "--tone", "2700.", "--rx-ppm", "-.5", "--tx-ppm",
                                 "-2000", "--ptt-lead", "0", "--tx-timeout", "86400", "--max-seconds", "1000000000"});
    EXPECT_EQ(o.scale, 16);
    EXPECT_EQ(o.tone_hz, 2700);
    EXPECT_EQ(o.rx_ppm, -0.5);
    EXPECT_EQ(o.tx_ppm, -2000);
    EXPECT_EQ(o.ptt_lead_ms, 0);
    EXPECT_EQ(o.tx_timeout_s, 86400);
    EXPECT_EQ(o.max_seconds, 1e9);
}

// A recording's start is a time of the tape's years; one past them would
// run the tape's times past what they hold.
TEST(Options, StartTimesOutsideTheTapesYearsAreRefused) {
    for (const char* time : {"9999-12-31T23:59:59Z", "2201-01-01T00:00:00Z", "1970-01-01T00:30:00+01:00",
                             "1969-12-31T23:59:59Z"})
        EXPECT_EQ(refusal({"--headless", "--start-time", time}),
                  std::string("--start-time ") + time + ": not a time from 1970 to 2200 like 2024-03-01T14:05:00Z");
    EXPECT_EQ(parse({"--headless", "--start-time", "2200-12-31T23:59:59Z"}).start_time_ns,
              7'289'654'399LL * 1'000'000'000);
    EXPECT_EQ(parse({"--headless", "--start-time", "1970-01-01T00:00:00Z"}).start_time_ns, 0);
}

}  // namespace
