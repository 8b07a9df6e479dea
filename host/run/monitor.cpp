#include "host/run/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "host/audio/device_clock.h"
#include "host/audio/sdl_audio.h"
#include "host/host_error.h"
#include "host/run/menu_keys.h"
#include "host/run/scratch_folder.h"
#include "station/tape/tape_recorder.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The signal handler's way out: the number of the signal, written to a pipe
// that the watching thread reads (a handler may do little else).
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t w = ::write(g_signal_pipe[1], &n, 1);
    errno = saved;
}

// The signals that stop the monitor: an interrupt, a termination, and the
// hang-up of the terminal or session it was started from.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "SIGTERM"; }

// The pipe the stop signals are written to, made and the handlers set the
// first time (they stay until the station goes); -1 when it cannot be made.
int watch_stop_signals() {
    if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        std::cerr << "zavuziza: cannot watch for SIGINT, SIGTERM and SIGHUP: " << std::strerror(error) << '\n';
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
    return g_signal_pipe[0];
}

}  // namespace

std::string monitor_script() { return std::string(kReceiveKeys); }

bool wait_for_capture_device(const std::string& name, std::ostream& err) {
    const int signals = watch_stop_signals();
    const int retry_ms = int(SdlAudioDevice::kRetrySeconds * 1000);
    bool said = false;
    while (true) {
        std::string error;
        try {
            if (std::shared_ptr<SdlAudioSubsystem> sdl = SdlAudioSubsystem::acquire(&error))
                if (SdlAudioDevice::open(sdl, /*capture=*/true, name, std::make_shared<WakeSignal>(), &error))
                    return true;
        } catch (const HostError& e) {  // a device by name that is not there (yet)
            error = e.what();
        }
        if (!said) {
            err << "zavuziza: no capture device (" << error << "); the monitor waits for it, trying every "
                << SdlAudioDevice::kRetrySeconds << " s\n";
            said = true;
        }
        pollfd p{signals, POLLIN, 0};
        unsigned char sig = 0;
        if (::poll(&p, 1, retry_ms) > 0 && ::read(signals, &sig, 1) == 1) {
            err << "zavuziza: stopped by " << signal_name(sig) << " while waiting for the capture device\n";
            return false;
        }
    }
}

MonitorFolder::MonitorFolder(const CallSignFile& call_sign) {
    const std::string word = call_sign.word();
    if (word.empty() || word == "X")
        std::cerr << "zavuziza: no call sign in CALLSIGN.TXT; the monitor's PC uses N0CALL, the tape's Call Sign "
                     "is left empty\n";
    // A TMPDIR that is not a folder is said as mkdtemp would say it.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    std::string pattern = (temp / "zavuziza-monitor-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data())) {
        const int error = ec ? ec.value() : errno;
        throw HostError(std::string("cannot make the monitor's folder: ") + std::strerror(error));
    }
    path_ = pattern;
    std::string why;
    lock_ = hold_scratch_folder(path_);
    if (lock_ < 0) {
        const int error = errno;
        why = std::string("cannot lock it: ") + std::strerror(error);
    }
    // What a killed monitor left behind goes now that this one holds its own.
    if (why.empty()) remove_stale_scratch_folders(temp, "zavuziza-monitor-");
    if (why.empty()) {
        std::ofstream file(path_ / "CALLSIGN.TXT", std::ios::binary);
        file << call_sign.private_copy();
        file.close();
        if (!file) why = "cannot write its CALLSIGN.TXT";
    }
    if (why.empty()) caller_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (why.empty() && caller_ < 0) {
        const int error = errno;
        why = std::string("cannot keep the current folder: ") + std::strerror(error);
    }
    if (why.empty() && ::chdir(path_.c_str()) != 0) {
        const int error = errno;
        why = std::string("cannot enter it: ") + std::strerror(error);
    }
    if (!why.empty()) {
        if (caller_ >= 0) ::close(caller_);
        fs::remove_all(path_, ec);
        if (lock_ >= 0) ::close(lock_);
        throw HostError("the monitor's folder " + path_.string() + ": " + why);
    }
}

MonitorFolder::~MonitorFolder() {
    if (::fchdir(caller_) != 0) {
        const int error = errno;
        std::cerr << "zavuziza: cannot go back to the folder the monitor started in: " << std::strerror(error) << '\n';
    }
    ::close(caller_);
    std::error_code ec;
    fs::remove_all(path_, ec);
    ::close(lock_);
}

MonitorStation::MonitorStation(pc::Machine& machine, Tape& tape, std::shared_ptr<DevicePace> pace, bool from_file,
                               std::string finished)
    : machine_(machine), tape_(tape), pace_(std::move(pace)), from_file_(from_file), finished_(std::move(finished)) {
    watch_stop_signals();
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    watch_ = std::thread([this] {
        while (!stopping_.load()) {
            // Without a way to be woken, it looks a few times a second.
            pollfd p[2] = {{g_signal_pipe[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
            const int ready = ::poll(p, stop_[0] >= 0 ? 2 : 1, stop_[0] >= 0 ? -1 : 100);
            if (p[1].revents != 0) return;
            if (ready <= 0) continue;
            unsigned char sig = 0;
            if (::read(g_signal_pipe[0], &sig, 1) == 1) {
                machine_.request_power_off(0, std::string("stopped by ") + signal_name(sig) + "; the tape is finished");
                return;
            }
        }
    });
    // The device waited for went away again before it could be opened: the
    // PC runs on wall time with a silent input, and the tape shows the whole
    // stretch as one without input.
    if (!from_file_ && !pace_) {
        std::cerr << "zavuziza: the monitor goes on without its capture device, the tape marked as without input\n";
        gone_ = true;
    }
    machine_.add_hook(this);
}

MonitorStation::~MonitorStation() {
    machine_.remove_hook(this);
    stopping_.store(true);
    if (stop_[1] >= 0) ::close(stop_[1]);
    if (watch_.joinable()) watch_.join();
    if (stop_[0] >= 0) ::close(stop_[0]);
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    // A device still gone at the end: its stretch shows on the tape too.
    if (gone_ && machine_.now() > gone_since_) tape_.no_input(gone_since_, machine_.now());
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

void MonitorStation::before_wait(pc::Machine& machine, pc::Nanos) {
    if (!from_file_) return;
    const pc::Progress progress = machine.progress();
    if (machine.publication().card_direction() != pc::CardDirection::capturing || !progress.input_exhausted) {
        received_at_.reset();
        return;
    }
    if (!received_at_) received_at_ = progress.interrupts;
    // The block that holds the last sample has ended and the program has
    // painted it, as the headless run counts it: one block end more covers
    // a program that works a block behind the card.
    if (progress.interrupts >= *received_at_ + 2)
        throw pc::PowerOff{0, finished_};
}

}  // namespace host
