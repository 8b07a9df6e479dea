#pragma once
// The connection to the rig through hamlib: opened, its push-to-talk line
// set, its dial read, closed. The guardian holds one for the run; the
// terminal opens one for a single release when its guardian is gone.
#include <string>

#include "station/rig/ptt_method.h"

struct s_rig;  // hamlib's RIG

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

class RigConnection {
public:
    explicit RigConnection(const RigSettings& settings) : settings_(settings) {}
    ~RigConnection() { close(); }
    RigConnection(const RigConnection&) = delete;
    RigConnection& operator=(const RigConnection&) = delete;

    // Opens the rig (closing it first if open); empty on success, else
    // hamlib's reason.
    std::string open();
    void close();
    bool is_open() const { return rig_ != nullptr; }
    // Sets the line; empty on success.
    std::string set_ptt(bool on);
    // "freq HZ MODE", or empty with `why` set.
    std::string read_dial(std::string& why);

private:
    RigSettings settings_;
    s_rig* rig_ = nullptr;
};

// Opens the rig, sets its line to 0 and closes it: empty on success, else
// hamlib's reason. Hamlib says nothing of its own meanwhile.
std::string release_once(const RigSettings& settings);

}  // namespace host
