#pragma once
// The times a tape's margin shows, read back from its dots. A tape gone on
// with says nowhere else when its last line started, and the separator
// before the new lines starts then.
#include <cstdint>
#include <optional>
#include <string>

#include "station/tape/tape_time.h"

namespace host {

class TapeMarginReader {
public:
    // The next line of the tape: 56 rows of 680 dots of 0x00RRGGBB.
    void line(const uint32_t* rows);
    // When the last line read started: the time in its margin on the last
    // date the tape showed; nothing when its margin shows no time as the
    // tape draws one.
    std::optional<TapeTime> last_start() const;

private:
    std::optional<std::string> date_;   // the latest date shown
    std::optional<std::string> clock_;  // the last line's time
};

}  // namespace host
