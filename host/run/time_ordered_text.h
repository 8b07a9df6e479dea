#pragma once
// The lines of several readers put into one text in time order: by each
// line's time (its first column), then its tone, then its text. Each reader
// says its own lines in time order, but the readers run apart, and one may
// say a line long after another has said later ones.
//
// From a recording every reader is known, and a line goes on once no reader
// can still say one before it: each reader still reading has said a line
// later than it (or started later than it), and none yet to start can start
// before it. The rest goes on at the end. Whatever the readers' pace, the
// text is the same.
//
// Live, a reader that stalls must not hold the text: a line waits at most
// the hold, on the wall clock from when it came, and the lines before it
// that are waiting go on with it. A line that comes after later ones have
// gone on goes on at the next look, out of its place in time but not lost.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "station/reader/read_line.h"

namespace host {

class TimeOrderedText {
public:
    using Clock = std::chrono::steady_clock;
    // `hold`: live, the longest a line waits; none: from a recording, each
    // line waits for the readers.
    explicit TimeOrderedText(std::optional<Clock::duration> hold) : hold_(hold) {}

    // From a recording: reader `reader` starts, its lines at `from_ns` or later.
    void open(int reader, int64_t from_ns);
    // A line that came at `came` from `reader` (one opened, else one not
    // waited for: live, or a reader whose pace is not known).
    void add(int reader, const ReadLine& line, Clock::time_point came);
    // The reader says no more.
    void close(int reader);
    // From a recording: the readers not yet started start at `from_ns` or
    // later; none: no more start.
    void newcomers_from(std::optional<int64_t> from_ns) { newcomers_ns_ = from_ns; }

    // The lines that may go on at `now`, in order, no longer held.
    std::vector<ReadLine> take_due(Clock::time_point now);
    // Every line held, in order.
    std::vector<ReadLine> take_all();
    size_t held() const { return held_.size(); }

private:
    struct Held {
        ReadLine line;
        Clock::time_point came;
    };
    std::vector<ReadLine> take_first(size_t n);

    std::optional<Clock::duration> hold_;
    std::vector<Held> held_;           // in order
    std::map<int, int64_t> readers_;   // each open reader's next line: at this time or later
    std::optional<int64_t> newcomers_ns_;
};

}  // namespace host
