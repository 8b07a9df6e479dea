#pragma once
// The unattended receive-only station (--monitor): the receive screen on the
// capture device, written to the tape until SIGINT or SIGTERM.
//
// Its keys are its own: the call sign when the directory has none, then the
// receive screen, and nothing after, so it never reaches the transmit
// screen. No playback device is opened at all.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "station/tape/tape.h"
#include "platform/pc/machine.h"

namespace host {

class DevicePace;

// The keys the monitor types.
std::string monitor_script();

class MonitorStation : public pc::MachineHook {
public:
    // `pace`: the capture device's, so that a device that goes away and
    // comes back shows on the tape; null for a file.
    MonitorStation(pc::Machine& machine, Tape& tape, std::shared_ptr<DevicePace> pace);
    ~MonitorStation() override;
    MonitorStation(const MonitorStation&) = delete;
    MonitorStation& operator=(const MonitorStation&) = delete;

    void at_checkpoint(pc::Machine& machine) override;

private:
    pc::Machine& machine_;
    Tape& tape_;
    std::shared_ptr<DevicePace> pace_;
    bool gone_ = false;
    pc::Nanos gone_since_ = 0;
    std::atomic<bool> stop_{false};
    std::thread watch_;
};

}  // namespace host
