#pragma once
// What the rig says, for the window's title and the tape: the push-to-talk
// keeps it from its guardian's answers.
#include <string>

namespace host {

struct RigStatus {
    bool attached = false;      // a rig (not only a PTT line) is there
    bool answering = false;
    double dial_hz = 0;         // 0: not known
    std::string mode;
    bool keyed = false;         // the guardian says the line is set
    bool timed_out = false;     // released by --tx-timeout until the next transmission
    bool keying_lost = false;   // the guardian ended: nothing is keyed from now on
    // "14.063.000 USB", with a note when the rig is away, timed out or no
    // longer keyed; empty when nothing is known.
    std::string title() const;
};

}  // namespace host
