#include "host/run/time_ordered_text.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace host {

namespace {

bool before(const ReadLine& a, const ReadLine& b) {
    return std::forward_as_tuple(a.start.ns, a.tone_hz.value_or(0), a.text) <
           std::forward_as_tuple(b.start.ns, b.tone_hz.value_or(0), b.text);
}

}  // namespace

void TimeOrderedText::open(int reader, int64_t from_ns) { readers_[reader] = from_ns; }

void TimeOrderedText::add(int reader, const ReadLine& line, Clock::time_point came) {
    // A reader's lines come in time order; its next is at this line's time
    // or later (the times are whole seconds: two lines may share one).
    if (auto r = readers_.find(reader); r != readers_.end()) r->second = std::max(r->second, line.start.ns);
    auto at = std::upper_bound(held_.begin(), held_.end(), line,
                               [](const ReadLine& l, const Held& h) { return before(l, h.line); });
    held_.insert(at, {line, came});
}

void TimeOrderedText::close(int reader) { readers_.erase(reader); }

std::vector<ReadLine> TimeOrderedText::take_due(Clock::time_point now) {
    size_t due = 0;
    if (hold_) {
        // Up to the last line that has waited its time.
        for (size_t i = 0; i < held_.size(); ++i)
            if (now - held_[i].came >= *hold_) due = i + 1;
    } else {
        // Before the earliest time a reader could still say a line at.
        int64_t open_ns = newcomers_ns_.value_or(std::numeric_limits<int64_t>::max());
        for (const auto& [reader, next_ns] : readers_) open_ns = std::min(open_ns, next_ns);
        while (due < held_.size() && held_[due].line.start.ns < open_ns) ++due;
    }
    return take_first(due);
}

std::vector<ReadLine> TimeOrderedText::take_all() { return take_first(held_.size()); }

std::vector<ReadLine> TimeOrderedText::take_first(size_t n) {
    std::vector<ReadLine> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(std::move(held_[i].line));
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(n));
    return out;
}

}  // namespace host
