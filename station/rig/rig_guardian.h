#pragma once
// The rig's guardian: a small process of its own that owns the connection to
// the rig (through hamlib) and its push-to-talk line, and takes orders from
// the terminal over a pipe. When that pipe closes, because the terminal ended
// in any way at all (its own exit, a signal, SIGKILL, a crash), the guardian
// releases the transmitter, closes the rig and exits. So a transmitter is
// never left keyed by a terminal that is gone.
//
// Orders and answers are lines of text:
//   terminal -> guardian   "ptt 1", "ptt 0"
//   guardian -> terminal   "ready" | "error WHY"        (once, after opening)
//                          "ptt 1" | "ptt 0"             (the line is set)
//                          "freq HZ MODE"                (about once a second)
//                          "lost WHY" | "back"           (the rig stopped / answers again)
//                          "log TEXT"                    (a message of hamlib's)
#include <sys/types.h>

#include <string>

#include "station/rig/ptt_method.h"

namespace host {

struct RigSettings {
    int model = 0;              // hamlib's model number; 0: no rig (PTT line only)
    std::string port;           // serial device, or HOST:PORT for the network rig
    int speed = 0;              // serial baud rate; 0: the model's default
    PttMethod ptt = PttMethod::vox;
    std::string ptt_port;       // the serial or hidraw device for rts, dtr and cm108
    // One line that names the rig for messages: "rig 2 (localhost:4532)".
    std::string describe() const;
};

// Hamlib's model number of its network rig (rigctld) and of its dummy.
inline constexpr int kNetworkRigModel = 2;
inline constexpr int kDummyRigModel = 1;

// True when hamlib knows `model`.
bool rig_model_known(int model);
// --list-rigs: every model hamlib knows, one a line.
std::string rig_models();

// The terminal's end of a running guardian.
struct GuardianProcess {
    pid_t pid = -1;
    int orders = -1;   // write end: orders to the guardian
    int answers = -1;  // read end: its answers
};

// Forks the guardian for `settings`. Call before any other thread starts:
// the child runs on from a copy of this process. Throws HostError when the
// process cannot be made.
GuardianProcess start_guardian(const RigSettings& settings);

}  // namespace host
