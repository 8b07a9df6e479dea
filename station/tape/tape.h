#pragma once
// The tape: every raster column the receive screen paints, kept line by
// line, one line for each pass over the band.
//
// The receive screen paints its band (600 x 55 dots at screen row 200) one
// pixel value at a time, 2 x 2 dots in each of two copies, 14 values a
// column, 300 columns a pass, and then starts again at the left, painting
// over the pass before. The tape rebuilds each pass from the dots the
// machine publishes, as if nothing had cleared the screen in between: a
// redraw (which paints nothing) leaves the line whole. A line starts black;
// what a pass did not paint stays black.
//
// Sessions: entering the receive screen starts capture at the receiver's
// rate. A visit to the transmit screen from there stops capture, plays, and
// captures again: the session goes on. Leaving the receive screen ends the
// session; the next visit starts a new one, after a separator line.
#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receive/band.h"
#include "station/tape/tape_time.h"
#include "platform/pc/publication.h"

namespace host {

struct TapeLine {
    // The receive screen's band on the PC's screen: its columns are 2 dots wide.
    static constexpr int kBandLeft = ::kBandLeft, kBandTop = ::kBandTop;
    static constexpr int kBandWidth = ::kLastColumn + 2 - ::kBandLeft, kBandRows = ::kBandBottom - ::kBandTop + 1;
    enum class Kind : uint8_t { pass, separator };
    Kind kind = Kind::pass;
    TapeTime start;                   // pass: its first column; separator: the gap's start
    TapeTime end;                     // separator: the gap's end
    pc::Nanos pc_start = 0;           // the PC's time of `start`
    std::string reason;               // separator: "no input", "new session"
    std::optional<int64_t> dial_hz;   // pass: the rig's dial at the first column
    std::optional<double> tone_hz;    // pass: the tone listened on at the first column
    std::vector<uint32_t> band;       // pass: 600 x 55 dots of 0x00RRGGBB, top row first
};

class Tape {
public:
    // The capture rate that tells the receive screen from the scope.
    static constexpr int kReceiveRateHz = ::kRxRate;

    using LineSink = std::function<void(TapeLine&&)>;
    Tape(TapeClock clock, LineSink sink);

    // In publication order, on one thread. Events and dots are put in time
    // order here: a batch of dots may come after the card's news that
    // followed them.
    void card(const pc::CardState& state);
    void dots(const std::vector<pc::PaintedDot>& dots);
    // The input was gone between these PC times (a capture device that went
    // away): the line in progress ends, and a separator says so.
    void no_input(pc::Nanos from, pc::Nanos to);
    // The run is over: the line in progress is handed on.
    void finish();

    // From any thread: the rig's dial for lines that start from now on;
    // nothing when no rig is attached.
    void set_dial_frequency(std::optional<int64_t> hz) { dial_hz_->store(hz ? *hz : -1); }
    // The dial as a thing of its own, for a rig's thread that may outlive
    // the tape: in Hz, -1 for none.
    std::shared_ptr<std::atomic<int64_t>> dial() const { return dial_hz_; }
    // From any thread: the tone the station listens on for lines that start
    // from now on (the waterfall retunes it while the PC runs); NaN for none.
    std::shared_ptr<std::atomic<double>> tone() const { return tone_hz_; }

    // The line being painted (its start, and the band as it stands), for
    // the window; false when none is.
    bool line_in_progress(TapeLine& into) const;
    // From any thread: how long (PC time) the receive screen has painted
    // nothing but black, up to its last dot; 0 while it paints anything
    // brighter or paints nothing (the window tells a weak input by it).
    pc::Nanos dark_for() const { return dark_for_.load(std::memory_order_relaxed); }
    uint64_t lines_done() const { return lines_done_; }

private:
    struct Event {
        pc::Nanos at;
        enum class Kind : uint8_t { card, gap_start, gap_end } kind;
        pc::CardState card;
    };
    void apply(const Event& e);
    void apply_until(pc::Nanos t);
    void paint(const pc::PaintedDot& dot, std::unique_lock<std::mutex>& lock);
    void end_line();
    void stop_dark();  // nothing is being painted
    void end_session(pc::Nanos at);
    void separator(TapeTime from, TapeTime to, const std::string& reason);

    TapeClock clock_;
    LineSink sink_;
    std::vector<Event> pending_;  // in time order
    std::shared_ptr<std::atomic<int64_t>> dial_hz_ = std::make_shared<std::atomic<int64_t>>(-1);
    std::shared_ptr<std::atomic<double>> tone_hz_ =
        std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN());

    bool in_session_ = false;
    bool had_session_ = false;
    bool visiting_transmit_ = false;  // capture stopped for a transmission
    pc::CardDirection last_active_ = pc::CardDirection::idle;
    pc::Nanos session_end_ = 0;
    bool gap_ = false;
    pc::Nanos gap_from_ = 0;

    pc::Nanos dark_since_ = -1;  // the first of the black dots since the last bright one
    std::atomic<pc::Nanos> dark_for_{0};

    mutable std::mutex line_mutex_;  // line_ against line_in_progress
    bool painting_ = false;  // a line has dots
    int last_column_ = -1;
    TapeLine line_;
    uint64_t lines_done_ = 0;
};

}  // namespace host
