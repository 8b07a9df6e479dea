#include "station/tape/tape.h"

#include <algorithm>
#include <cmath>

namespace host {

Tape::Tape(TapeClock clock, LineSink sink) : clock_(clock), sink_(std::move(sink)) {}

void Tape::card(const pc::CardState& state) {
    Event e{state.since, Event::Kind::card, state};
    // Card news comes in time order, and never ahead of dots already seen.
    pending_.push_back(e);
}

void Tape::no_input(pc::Nanos from, pc::Nanos to) {
    pending_.push_back({from, Event::Kind::gap_start, {}});
    pending_.push_back({to, Event::Kind::gap_end, {}});
    std::stable_sort(pending_.begin(), pending_.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
}

void Tape::dots(const std::vector<pc::PaintedDot>& dots) {
    // One lock for the batch: the window's look at the line in progress
    // waits at most for one batch.
    std::unique_lock lock(line_mutex_);
    for (const pc::PaintedDot& dot : dots) {
        if (!pending_.empty() && pending_.front().at <= dot.at) {
            lock.unlock();
            apply_until(dot.at);
            lock.lock();
        }
        paint(dot, lock);
    }
}

void Tape::apply_until(pc::Nanos t) {
    size_t n = 0;
    while (n < pending_.size() && pending_[n].at <= t) apply(pending_[n++]);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
}

void Tape::finish() {
    apply_until(pc::kNever);
    if (in_session_) end_session(session_end_);
}

void Tape::apply(const Event& e) {
    if (e.kind == Event::Kind::gap_start) {
        end_line();
        stop_dark();
        gap_ = true;
        gap_from_ = e.at;
        return;
    }
    if (e.kind == Event::Kind::gap_end) {
        gap_ = false;
        // Only a gap within a session is news; the receiver's place on the
        // band goes on, so the next line starts part-way.
        if (in_session_) separator(clock_.at(gap_from_), clock_.at(e.at), "no input");
        return;
    }
    const pc::CardActivity& a = e.card.activity;
    const pc::CardDirection last = last_active_;
    // The transmit screen hands back to the receive screen by capturing
    // again (at a rate of its own); only the receive screen's own start
    // captures at its rate after anything but playing.
    const bool back_from_transmit =
        in_session_ && last == pc::CardDirection::playing && a.direction == pc::CardDirection::capturing;
    if (!back_from_transmit && a.direction == pc::CardDirection::capturing && a.rate_hz == kReceiveRateHz) {
        if (in_session_) end_session(session_end_);
        if (had_session_) separator(clock_.at(session_end_), clock_.at(e.at), "new session");
        in_session_ = true;
        had_session_ = true;
        last_column_ = -1;
    } else if (!back_from_transmit && a.direction == pc::CardDirection::capturing) {
        if (in_session_) end_session(e.at);
    } else if (a.direction == pc::CardDirection::idle) {
        if (in_session_ && last == pc::CardDirection::capturing) session_end_ = e.at;
    }
    // A transmission paints nothing: it is no sign of a weak input.
    if (a.direction == pc::CardDirection::playing) stop_dark();
    if (a.direction != pc::CardDirection::idle) last_active_ = a.direction;
    clock_.card(e.card);
}

void Tape::paint(const pc::PaintedDot& dot, std::unique_lock<std::mutex>& lock) {
    if (!in_session_ || gap_) return;
    const int x = dot.x - TapeLine::kBandLeft, y = dot.y - TapeLine::kBandTop;
    if (x < 0 || x >= TapeLine::kBandWidth || y < 0 || y >= TapeLine::kBandRows) return;
    const int column = x / 2;
    // The receiver is back at the left: the pass is complete.
    if (painting_ && column < last_column_) {
        lock.unlock();
        end_line();
        lock.lock();
    }
    if (!painting_) {
        painting_ = true;
        line_.kind = TapeLine::Kind::pass;
        line_.start = clock_.at(dot.at);
        line_.pc_start = dot.at;
        const int64_t hz = dial_hz_->load();
        line_.dial_hz = hz >= 0 ? std::optional<int64_t>(hz) : std::nullopt;
        const double tone = tone_hz_->load();
        line_.tone_hz = std::isnan(tone) ? std::nullopt : std::optional<double>(tone);
        line_.band.assign(size_t(TapeLine::kBandWidth) * TapeLine::kBandRows, 0);
    }
    last_column_ = column;
    line_.band[size_t(y) * TapeLine::kBandWidth + size_t(x)] = dot.rgb;
    if (dot.rgb != 0)
        dark_since_ = -1;
    else if (dark_since_ < 0)
        dark_since_ = dot.at;
    // A value of its own that nothing else is read beside: a plain store,
    // not a fence at every dot.
    dark_for_.store(dark_since_ < 0 ? 0 : dot.at - dark_since_, std::memory_order_relaxed);
}

void Tape::stop_dark() {
    dark_since_ = -1;
    dark_for_.store(0);
}

void Tape::end_line() {
    TapeLine done;
    {
        std::lock_guard lock(line_mutex_);
        if (!painting_) return;
        painting_ = false;
        done = std::move(line_);
        line_ = TapeLine{};
    }
    ++lines_done_;
    sink_(std::move(done));
}

void Tape::end_session(pc::Nanos at) {
    end_line();
    stop_dark();
    in_session_ = false;
    session_end_ = at;
    last_column_ = -1;
}

void Tape::separator(TapeTime from, TapeTime to, const std::string& reason) {
    end_line();
    TapeLine s;
    s.kind = TapeLine::Kind::separator;
    s.start = from;
    s.end = to;
    s.reason = reason;
    ++lines_done_;
    sink_(std::move(s));
}

bool Tape::line_in_progress(TapeLine& into) const {
    std::lock_guard lock(line_mutex_);
    if (!painting_) return false;
    into = line_;
    return true;
}

}  // namespace host
