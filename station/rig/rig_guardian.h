#pragma once
// The rig's guardian: a small process of its own that owns the connection to
// the rig (through hamlib) and its push-to-talk line, and takes orders from
// the terminal over a pipe. When that pipe closes, because the terminal ended
// in any way at all (its own exit, a signal, SIGKILL, a crash), the guardian
// releases what this run keyed, closes the rig and exits; a release the rig
// does not take is tried again for a while after the terminal is gone. While
// keyed it also releases on its own past the timeout, or when the terminal
// has said nothing for a few seconds (stopped, hung). So a transmitter is
// never left keyed by a terminal that is gone or cannot act
// (guardian_keying.h says when).
//
// Orders and answers are lines of text:
//   terminal -> guardian   "ptt 1", "ptt 0"
//                          "alive"                       (while keyed, at least every kPttHeartbeat)
//   guardian -> terminal   "ready" | "error WHY"        (once, after opening)
//                          "ptt 1" | "ptt 0"             (the line is set)
//                          "released WHY"                (released on its own; "ptt 0" follows when set)
//                          "freq HZ MODE"                (about once a second)
//                          "lost WHY" | "back"           (the rig stopped / answers again)
//                          "log TEXT"                    (a message of hamlib's)
//                          "done" | "unconfirmed WHY"    (once the pipe closed: nothing of this run's
//                                                         is keyed / the release failed, tried on)
#include <sys/types.h>

#include <chrono>
#include <string>

#include "station/rig/rig_connection.h"

namespace host {

// The terminal's end of a running guardian.
struct GuardianProcess {
    pid_t pid = -1;
    int orders = -1;   // write end: orders to the guardian
    int answers = -1;  // read end: its answers
};

// Forks the guardian for `settings`, its timeout `timeout` (the terminal's
// --tx-timeout; the guardian adds its grace). Call before any other thread starts:
// the child runs on from a copy of this process. Throws HostError when the
// process cannot be made.
GuardianProcess start_guardian(const RigSettings& settings, std::chrono::seconds timeout);

}  // namespace host
