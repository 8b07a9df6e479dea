#pragma once
// The call signs heard: picked out of the reader's lines where the text
// shows a call in a pattern that a corrupted read rarely makes, so that a
// call that is reported was almost surely sent.
//
// A word counts only when the reader is sure of every character of it (none
// is '_', each at least `min_confidence`) and it has the shape of an amateur
// call sign. Such a word is heard when
//   - it stands twice in the line ("DE AB1CD AB1CD", "CQ ... AB1CD AB1CD",
//     "AB1CD ... AB1CD" are all this), or
//   - it follows "DE" after another call ("W1AW DE AB1CD": AB1CD is heard;
//     W1AW is only the one called), and something follows it in the line
//     (a call at the line's end may be cut by it: it is heard with the
//     next line).
// The two copies of "DE CALL CALL" or "CQ ... CALL CALL" side by side may
// each have a character or two the reader was unsure of, where the other
// copy was sure: the call is then made of the sure characters alone, the
// copies agreeing wherever both were sure. An unsure character never makes
// any part of a call.
// A tape line ends wherever the band pass ended, often inside a call, so the
// tail of the previous line of the same signal is read joined to the current
// one; a call is reported with the line in which its pattern was completed,
// once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/reader/read_line.h"

namespace host {

// The shape of an amateur call sign: a prefix (one or two letters, a digit
// and a letter or two, or a letter, a digit and perhaps a letter), one
// digit, a suffix of one to four letters; before it perhaps a country's
// prefix and '/' (DL/W1AW), after it perhaps '/' and a portable designator
// (/P, /M, /MM, /AM, /QRP, /A, or a call area digit).
bool has_call_sign_shape(std::string_view word);

// The call without a country's prefix or a portable designator: W1AW for
// DL/W1AW/P. What --alert compares.
std::string base_call(std::string_view call);

struct CallHeard {
    std::string call;        // as it was read, portable designators and all
    TapeTime time;           // the start of `line`
    std::optional<int64_t> dial_hz;
    std::optional<double> tone_hz;
    std::string line;        // the text it was heard in
};

class CallSignSpotter {
public:
    // How sure the reader must be of each character of a call (0..1).
    static constexpr float kDefaultMinConfidence = 0.6f;
    // How much of the previous line is read with the next: a call twice
    // with its "DE" (24 characters hold "DE DL/W1ABC/P DL/W1ABC/P").
    static constexpr size_t kCarriedChars = 24;
    // Lines of one signal (the skimmer hands on several, interleaved): tones
    // this close, the next line begun within this long of the one before
    // (a tape line lasts about 17 s).
    static constexpr double kSameSignalHz = 100;
    static constexpr int64_t kNextLineWithinS = 40;
    // The signals whose latest line is kept.
    static constexpr size_t kSignalsKept = 64;
    explicit CallSignSpotter(float min_confidence = kDefaultMinConfidence) : min_confidence_(min_confidence) {}

    // The calls heard in `line` (each once), read joined to the tail of the
    // previous line of the same signal.
    std::vector<CallHeard> heard(const ReadLine& line);

private:
    float min_confidence_;
    std::vector<ReadLine> recent_;  // the latest line of each signal, oldest first
};

}  // namespace host
