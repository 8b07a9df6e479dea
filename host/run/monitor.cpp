#include "host/run/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/audio/device_clock.h"
#include "host/run/menu_keys.h"
#include "station/tape/tape_recorder.h"

namespace host {

namespace {

// The signal handler's way out: the number of the signal, written to a pipe
// that the watching thread reads (a handler may do little else).
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t w = ::write(g_signal_pipe[1], &n, 1);
    errno = saved;
}

}  // namespace

std::string monitor_script() {
    const std::string call = station_call_sign();
    std::string keys;
    if (call.empty() || call == "X") {
        std::cerr << "zavuziza: no call sign in CALLSIGN.TXT; the monitor enters N0CALL\n";
        keys = "N0CALL<Enter>";
    }
    return keys + std::string(kReceiveKeys);
}

MonitorStation::MonitorStation(pc::Machine& machine, Tape& tape, std::shared_ptr<DevicePace> pace)
    : machine_(machine), tape_(tape), pace_(std::move(pace)) {
    if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        std::cerr << "zavuziza: cannot watch for SIGINT and SIGTERM: " << std::strerror(errno) << '\n';
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    watch_ = std::thread([this] {
        while (!stop_.load()) {
            pollfd p{g_signal_pipe[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            unsigned char sig = 0;
            if (::read(g_signal_pipe[0], &sig, 1) == 1) {
                machine_.request_power_off(0, std::string("stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                                  "; the tape is finished");
                return;
            }
        }
    });
    machine_.add_hook(this);
}

MonitorStation::~MonitorStation() {
    machine_.remove_hook(this);
    stop_.store(true);
    if (watch_.joinable()) watch_.join();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

void MonitorStation::at_checkpoint(pc::Machine& machine) {
    if (!pace_) return;
    // The capture device stopped counting: the PC runs on wall time until
    // it counts again.
    const bool gone = pace_->wall_paces();
    if (gone == gone_) return;
    gone_ = gone;
    if (gone) {
        gone_since_ = machine.now();
    } else {
        tape_.no_input(gone_since_, machine.now());
    }
}

}  // namespace host
