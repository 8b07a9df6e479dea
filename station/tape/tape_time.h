#pragma once
// The times a tape is stamped with: UTC, or for a recording without a time
// of its own, the time since the recording's start.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/publication.h"
#include "platform/pc/time.h"

namespace host {

// A moment on the tape: nanoseconds since 1970-01-01 00:00 UTC, or, when
// `relative`, since the start of the recording.
struct TapeTime {
    int64_t ns = 0;
    bool relative = false;
};

// "HH:MM:SS" of the day, or "+HH:MM:SS" (hours beyond 99 still shown) from
// the recording's start.
std::string clock_text(TapeTime t);
// "YYYY-MM-DD"; empty for a relative time.
std::string date_text(TapeTime t);
// "YYYY-MM-DDTHH:MM:SSZ", or "+HH:MM:SS" for a relative time.
std::string iso8601_text(TapeTime t);
// Days since 1970 (for "first line after midnight"); -1 for a relative time.
int64_t day_number(TapeTime t);

// The years a tape's UTC times lie in: a time given from outside (--start-
// time, a recording's own) is refused beyond them, which keeps a whole run
// well inside the nanoseconds' 63 bits (up to 2262).
inline constexpr int kFirstTapeYear = 1970;
inline constexpr int kLastTapeYear = 2200;
bool within_tape_years(int64_t utc_ns);
// A moment given in seconds (a recording's bext time) as the tape's
// nanoseconds; nothing when it lies beyond the tape's years.
std::optional<int64_t> tape_moment(std::chrono::sys_seconds utc);

// "YYYY-MM-DDTHH:MM:SS" with optional fraction and "Z" or "+HH:MM"/"-HH:MM"
// (none: UTC); a space may stand for the "T". Nanoseconds since 1970 UTC,
// or nothing when the text is not such a time (or one past 2262, beyond what
// the nanoseconds hold).
std::optional<int64_t> parse_iso8601(const std::string& text);

// Turns the PC's time into the tape's. Live, the PC's time runs with the
// wall clock from power-on. A recording's own time runs only while the card
// captures (the input jack plays the file as the converter takes it), so it
// is counted from the card's published activity: the recording's origin
// plus the time spent capturing so far.
class TapeClock {
public:
    // Live: `power_on_utc_ns` is the wall clock at PC time 0.
    static TapeClock live(int64_t power_on_utc_ns);
    // A recording that starts at `origin_utc_ns`, or at an unknown time.
    static TapeClock recording(std::optional<int64_t> origin_utc_ns);

    // The card's activity, in the order published.
    void card(const pc::CardState& state);
    TapeTime at(pc::Nanos t) const;
    bool relative() const { return relative_; }

private:
    bool recording_ = false;
    bool relative_ = false;
    int64_t origin_ns_ = 0;
    bool capturing_ = false;
    pc::Nanos capture_since_ = 0;
    int64_t captured_ns_ = 0;  // capture time before the current stretch
};

}  // namespace host
