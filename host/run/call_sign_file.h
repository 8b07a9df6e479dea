#pragma once
// The station's CALLSIGN.TXT in the current folder as the host reads it (for
// the tape's Call Sign and for the private folders of --decode's PCs and the
// monitor): opened without blocking and read only when it is a plain file,
// so that a FIFO, a device or a folder in its place never holds a run up.
#include <ostream>
#include <string>

namespace host {

struct CallSignFile {
    std::string text;  // the file's first bytes; empty when there is none

    // Its first word, at most 9 characters, as the program reads it.
    std::string word() const;
    // What a private folder's CALLSIGN.TXT holds: the file as it is when the
    // program takes a call sign from it, else N0CALL.
    std::string private_copy() const;
};

// Reads CALLSIGN.TXT; a missing file is none, and anything that is not a
// plain file, or cannot be read, is said on `err` and taken as none.
CallSignFile read_call_sign_file(std::ostream& err);

}  // namespace host
