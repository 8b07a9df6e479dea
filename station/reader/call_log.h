#pragma once
// The calls heard, one line each, appended to a file (--calls):
//   TIME<TAB>FREQUENCY<TAB>CALL<TAB>the line it was heard in
// TIME as the tape's text gives it (2024-03-01T14:05:17Z, or +HH:MM:SS from
// a recording's start). FREQUENCY is the rig's dial plus the tone in whole
// hertz (14063858); without a rig or a dial given, the tone alone with one
// decimal (857.8), as the text file's tone column. Each line goes to the
// file in one write of its own, so that a run cut short leaves whole lines,
// and another run appending to the same file never splits one.
#include <optional>
#include <stdexcept>
#include <string>

#include "station/reader/call_signs.h"

namespace host {

struct CallLogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The line for a call heard; `dial_hz` stands in for a line without a dial
// of its own.
std::string call_log_line(const CallHeard& heard, std::optional<int64_t> dial_hz);

class CallLog {
public:
    // Opens (creating) `path` for appending; a path that cannot be a log
    // (no folder, not a plain file, not writable) throws CallLogError.
    explicit CallLog(const std::string& path);
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // Empty, or why the line could not be written.
    std::string write(const std::string& line);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace host
