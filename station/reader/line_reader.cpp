#include "station/reader/line_reader.h"

#include <limits>

#include "receive/band.h"
#include "station/reader/glyph_bank.h"
#include "station/tuning/tuning.h"

namespace host {

namespace {

// A Hell column (14 values at 245 values a second) in envelope steps.
constexpr double kStepsPerColumn = 14.0 / 245.0 * kRxRate / ToneEnvelope::kStepSamples;
// The receive screen paints a column this long after the card took its
// audio: the capture block it waits for, and its filter.
constexpr pc::Nanos kPaintDelay = 0;
constexpr pc::Nanos kForever = std::numeric_limits<pc::Nanos>::max();

}  // namespace

LineReader::Segment::Segment()
    : envelope(kRxRate, Tuning::kReceiverToneHz), reader(kStepsPerColumn) {}

LineReader::LineReader(ReadLineSink sink) : sink_(std::move(sink)) {
    // The bank of shapes is made now, before the PC runs, not when the
    // first samples come on the program's thread and would wait for it.
    glyph_bank();
}

LineReader::~LineReader() { finish(); }

pc::Nanos LineReader::pc_time(const Segment& s, double step) const {
    const double sample = step * ToneEnvelope::kStepSamples;
    return *s.origin + pc::Nanos(sample * 1e9 / kRxRate) + kPaintDelay;
}

void LineReader::place(Segment& s) {
    if (!s.origin) return;
    for (const ReadCharacter& c : s.unplaced) read_.push_back({pc_time(s, c.at), c.ch, c.confidence});
    s.unplaced.clear();
}

void LineReader::end_segment() {
    if (!segment_) return;
    segment_->reader.finish();
    for (const ReadCharacter& c : segment_->reader.take()) segment_->unplaced.push_back(c);
    // A segment whose start the card never told is placed nowhere.
    place(*segment_);
    segment_.reset();
}

void LineReader::samples(int rate_hz, const float* s, size_t n) {
    std::lock_guard lock(mutex_);
    if (finished_ || n == 0) return;
    if (rate_hz != rate_) {
        end_segment();
        rate_ = rate_hz;
    }
    if (rate_hz != kRxRate) return;
    if (!segment_) segment_ = std::make_unique<Segment>();
    Segment& seg = *segment_;
    seg.steps.clear();
    seg.envelope.feed(s, n, seg.steps);
    if (seg.steps.empty()) return;
    seg.reader.feed(seg.steps.data(), seg.steps.size());
    for (const ReadCharacter& c : seg.reader.take()) seg.unplaced.push_back(c);
    place(seg);
    hand_on(false);
}

void LineReader::card(const pc::CardState& state) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    const bool capturing = state.activity.direction == pc::CardDirection::capturing && state.activity.rate_hz == kRxRate;
    if (!capturing) return;
    if (segment_ && segment_->origin && *segment_->origin != state.since) end_segment();
    if (!segment_) {
        segment_ = std::make_unique<Segment>();
        rate_ = kRxRate;
    }
    if (!segment_->origin) {
        segment_->origin = state.since;
        place(*segment_);
    }
}

void LineReader::line(const TapeLine& line) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    lines_.push_back({line.kind, line.start, line.pc_start, line.dial_hz, line.tone_hz});
    hand_on(false);
}

void LineReader::hand_on(bool all) {
    // The reader has read everything before this PC time.
    pc::Nanos settled = kForever;
    if (!all && segment_) {
        if (!segment_->origin) return;
        settled = pc_time(*segment_, segment_->reader.settled());
    }
    while (!lines_.empty()) {
        const Pending& first = lines_.front();
        pc::Nanos end = kForever;
        if (lines_.size() > 1)
            end = lines_[1].pc_start;
        else if (!all)
            break;
        if (end != kForever && settled < end) break;
        if (end == kForever && !all) break;
        // Characters before the line (read while no line was painted) go
        // with nothing.
        while (!read_.empty() && read_.front().at < first.pc_start) read_.pop_front();
        ReadLine out;
        out.start = first.start;
        out.dial_hz = first.dial_hz;
        out.tone_hz = first.tone_hz;
        while (!read_.empty() && read_.front().at < end) {
            out.text += read_.front().ch;
            out.confidence.push_back(read_.front().confidence);
            read_.pop_front();
        }
        const bool pass = first.kind == TapeLine::Kind::pass;
        lines_.pop_front();
        if (pass && sink_) sink_(out);
    }
}

void LineReader::finish() {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    end_segment();
    hand_on(true);
    finished_ = true;
}

}  // namespace host
