#pragma once
// What the reader makes of one tape line: its text, a character for each
// character time read, with how sure the reader is of each. This is what
// leaves the reader for the text files, the window, the call signs heard and
// the skimmer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/tape/tape_time.h"

namespace host {

struct ReadLine {
    TapeTime start;                  // the tape line's first column
    std::optional<int64_t> dial_hz;  // the rig's dial, when one is attached
    std::optional<double> tone_hz;   // the tone listened on
    // Printable ASCII; '_' where a character was there but could not be read.
    std::string text;
    // One for each character of `text`, 0 (a guess) to 1 (certain).
    std::vector<float> confidence;
};

using ReadLineSink = std::function<void(const ReadLine&)>;

}  // namespace host
