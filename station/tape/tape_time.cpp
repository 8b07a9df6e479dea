/*
 * Converts between the tape's nanoseconds, its printed texts and calendar fields, and maps the
 * PC's time onto the tape's. Calendar arithmetic is done on whole seconds rounded down, and
 * out-of-range input is refused or held at a limit instead of overflowing. A recording's clock
 * depends on state: card() must see the activity changes in order, since at() adds up the capture
 * time they have left behind.
 */
#include "station/tape/tape_time.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>

namespace host {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86400;
// The last whole second whose nanoseconds, with any fraction, fit in 63 bits.
constexpr int64_t kLastSecond = std::numeric_limits<int64_t>::max() / kNsPerSecond - 1;

// Rounds towards minus infinity where plain division rounds towards zero: -1 ns over a second
// gives -1, not 0, so a moment just before 1970 falls in the second and day before it.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// gmtime_r fills the caller's own struct, not a shared static one, so several threads may format
// times at once.
std::tm utc_fields(int64_t ns) {
    std::time_t s = std::time_t(floor_div(ns, kNsPerSecond));
    std::tm fields{};
    gmtime_r(&s, &fields);
    return fields;
}

// `ns` moved on by `by`, held at the ends of the 63 bits: an origin from a
// file may be any number at all.
int64_t later(int64_t ns, int64_t by) {
    // A sum can overflow only when both numbers have the same sign, so the sign of `by` tells
    // which end was passed.
    int64_t sum = 0;
    if (!__builtin_add_overflow(ns, by, &sum)) return sum;
    return by < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::string relative_text(int64_t ns) {
    // A negative time shows as zero. Hours are not wrapped into days: 3661 s gives +01:01:01 and
    // 360000 s gives +100:00:00.
    int64_t s = ns < 0 ? 0 : ns / kNsPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "+%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

// Reads exactly `n` digits at text[at]; -1 when they are not there.
int digits(const std::string& text, size_t& at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++at) {
        // The cast is needed because isdigit is undefined for a negative char, which bytes beyond
        // ASCII can be.
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return -1;
        v = v * 10 + (text[at] - '0');
    }
    return v;
}

// Steps past the character only on a match, so a caller may ignore the result to make it optional.
bool expect(const std::string& text, size_t& at, const char* any_of) {
    if (at >= text.size()) return false;
    for (const char* c = any_of; *c; ++c)
        if (text[at] == *c) {
            ++at;
            return true;
        }
    return false;
}

// The month must already be 1 to 12, as it indexes the table; utc_seconds tests it before the day
// for that reason.
int days_in_month(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, counted
// in 400-year eras of 146097 days, each from 1 March so that the leap day
// ends its year.
constexpr int64_t days_since_1970(int year, int month, int day) {
    const int64_t y = year - (month <= 2);
    const int64_t era = floor_div(y, 400);
    const int64_t year_of_era = y - era * 400;
    // Months count from March as 0, so January is 10. For 1970-01-01, y is 1969, the era 4, its
    // year 369 and the day of year 306; the day of era is 135080, and 584388 + 135080 - 719468
    // gives 0.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The seconds since 1970 of a UTC time of day, as whole seconds; nothing for
// a date that does not exist. A 60th second is the next minute's first, but
// never the next day's.
std::optional<int64_t> utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    // 12:30:60 passes and counts as 12:31:00, but 23:59:60 is refused.
    if (second == 60 && hour == 23 && minute == 59) return std::nullopt;
    return days_since_1970(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

}  // namespace

std::string clock_text(TapeTime t) {
    if (t.relative) return relative_text(t.ns);
    char text[32];
    std::tm f = utc_fields(t.ns);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
    return text;
}

std::string date_text(TapeTime t) {
    if (t.relative) return "";
    char text[32];
    std::tm f = utc_fields(t.ns);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
    return text;
}

std::string iso8601_text(TapeTime t) {
    if (t.relative) return relative_text(t.ns);
    return date_text(t) + "T" + clock_text(t) + "Z";
}

int64_t day_number(TapeTime t) {
    if (t.relative) return -1;
    return floor_div(floor_div(t.ns, kNsPerSecond), kSecondsPerDay);
}

bool within_tape_years(int64_t utc_ns) {
    // The end is exclusive: the first second of the year after kLastTapeYear is already outside.
    constexpr int64_t kEnd = days_since_1970(kLastTapeYear + 1, 1, 1) * kSecondsPerDay;
    static_assert(kFirstTapeYear == 1970, "the tape's first second is the epoch");
    return utc_ns >= 0 && floor_div(utc_ns, kNsPerSecond) < kEnd;
}

std::optional<int64_t> tape_moment(std::chrono::sys_seconds utc) {
    constexpr int64_t kEnd = days_since_1970(kLastTapeYear + 1, 1, 1) * kSecondsPerDay;
    const int64_t s = utc.time_since_epoch().count();
    // Tested before multiplying, so the product cannot overflow.
    if (s < 0 || s >= kEnd) return std::nullopt;
    return s * kNsPerSecond;
}

std::optional<int64_t> parse_iso8601(const std::string& text) {
    size_t at = 0;
    int year = digits(text, at, 4);
    if (year < 0 || !expect(text, at, "-")) return std::nullopt;
    int month = digits(text, at, 2);
    if (month < 0 || !expect(text, at, "-")) return std::nullopt;
    int day = digits(text, at, 2);
    if (day < 0 || !expect(text, at, "T ")) return std::nullopt;
    int hour = digits(text, at, 2);
    if (hour < 0 || !expect(text, at, ":")) return std::nullopt;
    int minute = digits(text, at, 2);
    if (minute < 0 || !expect(text, at, ":")) return std::nullopt;
    int second = digits(text, at, 2);
    if (second < 0) return std::nullopt;
    int64_t fraction_ns = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        // The first digit is worth 100,000,000 ns, so ".5" gives 500,000,000. After nine digits
        // the scale is 0, and further ones are read but add nothing.
        int64_t scale = kNsPerSecond / 10;
        size_t first = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            fraction_ns += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) return std::nullopt;
    }
    int64_t offset_s = 0;
    if (at < text.size()) {
        if (text[at] == 'Z' || text[at] == 'z') {
            ++at;
        } else if (text[at] == '+' || text[at] == '-') {
            int sign = text[at] == '-' ? -1 : 1;
            ++at;
            int oh = digits(text, at, 2);
            if (oh < 0 || oh > 23) return std::nullopt;
            // The colon is optional, so "+0200" reads like "+02:00"; the minutes are not, and
            // "+02" is refused.
            expect(text, at, ":");
            int om = digits(text, at, 2);
            if (om < 0 || om > 59) return std::nullopt;
            // The sign covers the minutes too. The offset is subtracted later: 12:00 at +02:00
            // becomes 10:00 UTC.
            offset_s = sign * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
    }
    // Anything left over after the time refuses the whole text.
    if (at != text.size()) return std::nullopt;
    std::optional<int64_t> s = utc_seconds(year, month, day, hour, minute, second);
    if (!s) return std::nullopt;
    // Four digits of year reach past what nanoseconds in 63 bits hold (2262):
    // such a time is not one.
    const int64_t seconds = *s - offset_s;
    // Checked after the offset, which can move a time across the limit. The result may be
    // negative, as for 1970-01-01T00:00:00+01:00; within_tape_years refuses those.
    if (seconds > kLastSecond) return std::nullopt;
    return seconds * kNsPerSecond + fraction_ns;
}

TapeClock TapeClock::live(int64_t power_on_utc_ns) {
    TapeClock c;
    c.origin_ns_ = power_on_utc_ns;
    return c;
}

TapeClock TapeClock::recording(std::optional<int64_t> origin_utc_ns) {
    TapeClock c;
    c.recording_ = true;
    // Without an origin the count starts at 0 and the times are marked relative.
    c.relative_ = !origin_utc_ns;
    c.origin_ns_ = origin_utc_ns.value_or(0);
    return c;
}

void TapeClock::card(const pc::CardState& state) {
    const bool capturing = state.activity.direction == pc::CardDirection::capturing;
    // Leaving capture adds the finished stretch: from 10 s to 15 s adds 5 s. These tests need the
    // old capturing_, so it is updated last.
    if (capturing_ && !capturing) captured_ns_ += state.since - capture_since_;
    if (capturing && !capturing_) capture_since_ = state.since;
    if (capturing && capturing_) {
        // A change of rate: the stretch goes on.
        captured_ns_ += state.since - capture_since_;
        capture_since_ = state.since;
    }
    capturing_ = capturing;
}

TapeTime TapeClock::at(pc::Nanos t) const {
    if (!recording_) return {later(origin_ns_, t), false};
    // A `t` at or before the stretch's start adds nothing. With 5 s captured earlier and a stretch
    // open since 20 s, 22 s gives the origin plus 7 s; between stretches the time stands still.
    int64_t played = captured_ns_ + (capturing_ && t > capture_since_ ? t - capture_since_ : 0);
    return {later(origin_ns_, played), relative_};
}

}  // namespace host
