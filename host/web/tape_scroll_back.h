#pragma once
// The tape's latest lines as the page shows them, each with the text the
// reader read from it: added on the program's thread (the lines) and the
// reader's (their text), taken by the web server's. Each line is kept as
// the message that paints it, made once for every page.
//
// A line's message (binary, little-endian):
//   u8 3 (a tape line), u8 flags (1: the line being painted, which comes
//   again as it grows and finished), u32 the line's number in the run, u16 width
//   W, u16 rows R, u16 palette size N, N x (r, g, b); then R rows, each u16
//   runs and that many (u16 count, u8 index), the counts summing to W.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "station/reader/read_line.h"
#include "station/tape/tape.h"

namespace host {

class TapeScrollBack {
public:
    // The page's scroll-back.
    static constexpr size_t kLines = 100;

    // What changed of one line since a reader's last look: its picture when
    // it is new to the reader (else null), and its text.
    struct Change {
        uint64_t number = 0;
        std::shared_ptr<const std::string> picture;
        std::string text;
    };

    // The program's thread: a finished line of the tape.
    void line(const TapeLine& line);
    // Any thread: what the reader read from the line that starts at
    // line.start (one kept, or one still to come).
    void read(const ReadLine& line);
    // The lines added or read after change `seen` (all that are kept when
    // more came since), oldest first, and the count of changes so far.
    std::vector<Change> since(uint64_t seen, uint64_t& serial) const;

    // The web server's thread: the message of the line `tape` is painting
    // now, when there is one and it changed since the last call; else null.
    std::shared_ptr<const std::string> painting(const Tape& tape);

    // The message of a line as a page receives it (the encoding above).
    static std::string encode(uint64_t number, const std::vector<uint32_t>& rows, int width, bool painting = false);

private:
    struct Kept {
        uint64_t number = 0;
        int64_t start_ns = 0;
        bool pass = false;
        uint64_t added = 0, read = 0;  // the changes that brought it and its text
        std::shared_ptr<const std::string> picture;
        std::string text;
    };
    mutable std::mutex mutex_;
    // Under the lock.
    std::deque<Kept> lines_;
    std::vector<ReadLine> early_;  // read before their line came: a few at most
    uint64_t serial_ = 0;
    uint64_t made_ = 0;
    int64_t last_day_ = -2;
    // The web server's thread.
    std::string painted_;  // the last line being painted handed out
    TapeLine painting_;
    std::vector<uint32_t> painting_rows_;
};

}  // namespace host
