#pragma once
// The reader at the station: the audio the card takes while it captures
// for the receive screen, read into characters, and the characters handed
// on a tape line at a time (those whose first column the receive screen
// painted in the line's time), once the reader has settled past the line.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "station/reader/character_reader.h"
#include "station/reader/read_line.h"
#include "station/reader/tone_envelope.h"
#include "station/tape/tape.h"
#include "platform/pc/publication.h"

namespace host {

class LineReader {
public:
    explicit LineReader(ReadLineSink sink);
    ~LineReader();
    // The card's jack: the samples it took at `rate_hz` (any thread, in order).
    void samples(int rate_hz, const float* s, size_t n);
    // The card's activity as published.
    void card(const pc::CardState& state);
    // Each finished tape line, in order.
    void line(const TapeLine& line);
    // The run is over: everything read is handed on.
    void finish();

private:
    struct Segment {
        std::optional<pc::Nanos> origin;  // the PC's time of its first sample
        ToneEnvelope envelope;
        CharacterReader reader;
        std::vector<float> steps;
        std::vector<ReadCharacter> unplaced;  // read before the origin was known
        Segment();
    };
    struct Placed {
        pc::Nanos at;
        char ch;
        float confidence;
    };
    struct Pending {
        TapeLine::Kind kind;
        TapeTime start;
        pc::Nanos pc_start;
        std::optional<int64_t> dial_hz;
        std::optional<double> tone_hz;
    };
    void end_segment();
    void place(Segment& s);
    pc::Nanos pc_time(const Segment& s, double step) const;
    void hand_on(bool all);

    std::mutex mutex_;
    ReadLineSink sink_;
    std::unique_ptr<Segment> segment_;
    int rate_ = 0;
    std::deque<Placed> read_;
    std::deque<Pending> lines_;
    bool finished_ = false;
};

}  // namespace host
