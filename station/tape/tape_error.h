#pragma once
#include <stdexcept>

namespace host {

// A tape that cannot be written, or must not be: a one-line message that
// names the tape.
struct TapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file at a tape's path is not the one its writer last left there:
// moved or removed (`gone`), or changed by something else. Nothing was
// written; the writer goes on in a new file.
struct TapeDisplaced : TapeError {
    TapeDisplaced(const std::string& what, bool gone) : TapeError(what), gone(gone) {}
    bool gone;
};

}  // namespace host
