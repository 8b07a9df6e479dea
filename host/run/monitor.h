#pragma once
// The unattended receive-only station (--monitor): the receive screen on the
// capture device, written to the tape until SIGINT, SIGTERM or SIGHUP, or
// from a recording (--input) until it has all been received.
//
// Its keys are its own: the receive screen, and nothing after, so it never
// reaches the transmit screen. No playback device is opened at all. Its PC
// works in a folder of its own, so the user's CALLSIGN.TXT is only read.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "host/run/call_sign_file.h"
#include "station/tape/tape.h"
#include "platform/pc/machine.h"

namespace host {

class DevicePace;

// The keys the monitor types.
std::string monitor_script();

// Live, before power-on: the capture device (`name`, empty for the
// default), waited for while it cannot be opened, said once on `err` and
// tried every few seconds as a device that went away is. False when SIGINT,
// SIGTERM or SIGHUP came first.
bool wait_for_capture_device(const std::string& name, std::ostream& err);

// The monitor's private folder, the current one while it lives: a copy of
// the call sign file (N0CALL when the user's holds none), which the program
// reads, and writes if it must, in place of the user's. Throws HostError
// when it cannot be made; goes back to the caller's folder and is removed.
class MonitorFolder {
public:
    explicit MonitorFolder(const CallSignFile& call_sign);
    ~MonitorFolder();
    MonitorFolder(const MonitorFolder&) = delete;
    MonitorFolder& operator=(const MonitorFolder&) = delete;

private:
    std::filesystem::path path_;
    int caller_ = -1;  // the caller's folder, to go back to
    int lock_ = -1;    // held while the monitor lives (scratch_folder.h)
};

class MonitorStation : public pc::MachineHook {
public:
    // `pace`: the capture device's, so that a device that goes away and
    // comes back shows on the tape; null for a file, or when the device
    // went away again before it could be opened (`from_file` tells which).
    // `finished`: what it says when the recording has all been received.
    MonitorStation(pc::Machine& machine, Tape& tape, std::shared_ptr<DevicePace> pace, bool from_file,
                   std::string finished = "the recording has been received; the tape is finished");
    ~MonitorStation() override;
    MonitorStation(const MonitorStation&) = delete;
    MonitorStation& operator=(const MonitorStation&) = delete;

    void at_checkpoint(pc::Machine& machine) override;
    // The monitor ends only as it says: never as a run whose keys are used
    // up, though it types none after the first.
    bool used_up() const override { return false; }
    void before_wait(pc::Machine& machine, pc::Nanos next) override;
    // With no device to watch (a skimmer's receiver, a recording) it acts
    // at no checkpoint, and the PC on the simulated clock may skip those
    // that find nothing changed.
    bool acts_only_on_change() const override { return !pace_; }

private:
    pc::Machine& machine_;
    Tape& tape_;
    std::shared_ptr<DevicePace> pace_;
    const bool from_file_;
    const std::string finished_;
    bool gone_ = false;
    pc::Nanos gone_since_ = 0;
    // Playing a file: the interrupts delivered when its last sample was
    // taken.
    std::optional<uint64_t> received_at_;
    // Written to when the station goes: the watching thread sleeps until a
    // stop signal or this, waking at nothing else.
    int stop_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread watch_;
};

}  // namespace host
