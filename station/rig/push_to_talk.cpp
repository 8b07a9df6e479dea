#include "station/rig/push_to_talk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <ostream>

#include "host/host_error.h"
#include "host/write_all.h"
#include "station/rig/guardian_keying.h"

namespace host {

namespace {

// Opening a rig may take a while (a serial rig's first answer, a network
// rig's connection), but not for ever.
constexpr auto kOpenBound = std::chrono::seconds(15);
// The guardian releases the line as soon as its pipe closes; this is how
// long the terminal waits to hear it before it goes (a rig that does not
// answer takes a few of its timeouts to say so).
constexpr auto kReleaseBound = std::chrono::milliseconds(3000);

// One line from `fd` into `buffer`, waiting at most until `until`. False at
// the end of the pipe or the bound.
bool read_line(int fd, std::string& buffer, std::string& line, std::chrono::steady_clock::time_point until) {
    for (;;) {
        size_t eol = buffer.find('\n');
        if (eol != std::string::npos) {
            line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char chunk[256];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
    }
}

// A wait for poll, rounded up so that the time has come when it ends.
int poll_ms(std::chrono::steady_clock::duration wait) {
    return int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
}

}  // namespace

PushToTalk::PushToTalk(const RigSettings& settings, PttTiming timing, std::ostream& err)
    : settings_(settings), timing_(timing), err_(err) {
    keys_ = settings.ptt != PttMethod::vox;
    signal(SIGPIPE, SIG_IGN);  // a guardian gone is seen in its answers
    guardian_ = start_guardian(settings, timing.timeout);
    std::string line;
    std::vector<std::string> said;
    auto until = Clock::now() + kOpenBound;
    for (;;) {
        if (!read_line(guardian_.answers, answers_, line, until)) {
            kill(guardian_.pid, SIGKILL);
            waitpid(guardian_.pid, nullptr, 0);
            close(guardian_.orders);
            close(guardian_.answers);
            throw HostError(settings.describe() + ": " +
                            (Clock::now() >= until ? "no answer within 15 s" : "the rig's guardian ended") +
                            (said.empty() ? "" : " (" + said.back() + ")"));
        }
        if (line == "ready") break;
        if (line.rfind("error ", 0) == 0) {
            waitpid(guardian_.pid, nullptr, 0);
            close(guardian_.orders);
            close(guardian_.answers);
            std::string why = line.substr(6);
            if (!said.empty()) why += " (" + said.back() + ")";
            throw HostError(settings.describe() + ": " + why);
        }
        if (line.rfind("log ", 0) == 0) said.push_back(line.substr(4));
    }
    status_.attached = settings.model > 0;
    status_.answering = true;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw HostError(std::string("push-to-talk: ") + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
}

PushToTalk::~PushToTalk() {
    finish();
    close(guardian_.answers);
    close(wake_[0]);
    close(wake_[1]);
}

bool PushToTalk::finish() {
    if (finished_) return *finished_;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    write_all(wake_[1], "x");
    if (thread_.joinable()) thread_.join();
    if (!guardian_gone_) {
        finished_ = hear_the_end();
        return *finished_;
    }
    close(guardian_.orders);
    waitpid(guardian_.pid, nullptr, WNOHANG);
    if (keying_.may_be_keyed) release_directly();
    if (keying_.may_be_keyed)
        err_ << "zavuziza: the release of the transmitter was not confirmed: check the transmitter" << std::endl;
    err_ << "zavuziza: keying failed: the rig's guardian ended during the run" << std::endl;
    finished_ = false;
    return false;
}

// Closing the orders is the release: the guardian sets the line to 0 if
// this run keyed it and says whether the rig took it; only then is the
// terminal's exit status known. A guardian that could not release goes on
// trying on its own, and is left to.
bool PushToTalk::hear_the_end() {
    close(guardian_.orders);
    const auto until = Clock::now() + kReleaseBound;
    const std::string goes_on = "; the rig's guardian goes on trying for " + std::to_string(kGuardianLinger.count()) + " s";
    std::string why;
    for (std::string line; read_line(guardian_.answers, answers_, line, until);) {
        if (line == "done") {
            waitpid(guardian_.pid, nullptr, 0);
            return true;
        }
        if (line == "ptt 0") step(PttReleaseConfirmed{});
        if (line.rfind("unconfirmed ", 0) == 0) why = line.substr(12) + goes_on;
        if (!why.empty()) break;
    }
    if (why.empty() && Clock::now() >= until)
        why = "no answer from the rig's guardian within " + std::to_string(kReleaseBound.count() / 1000) + " s";
    if (why.empty()) {
        // The answers ended without a word: the guardian is gone, and the
        // terminal releases what it may have keyed itself.
        waitpid(guardian_.pid, nullptr, WNOHANG);
        if (!keying_.may_be_keyed) return true;
        why = release_once(settings_);
        if (why.empty()) return true;
    }
    err_ << "zavuziza: the release of the transmitter was not confirmed (" << why << "): check the transmitter"
         << std::endl;
    return false;
}

void PushToTalk::card_changed(const pc::CardState& state) {
    {
        std::lock_guard lock(mutex_);
        playing_ = state.activity.direction == pc::CardDirection::playing;
    }
    write_all(wake_[1], "x");
}

RigStatus PushToTalk::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void PushToTalk::on_status(std::function<void(const RigStatus&)> notify) {
    std::lock_guard lock(notify_mutex_);
    notify_ = std::move(notify);
    if (notify_) notify_(status());
}

void PushToTalk::changed() {
    // The status is read under the notify lock: a report read before a
    // newer one reached on_status's first call would otherwise follow it.
    std::lock_guard lock(notify_mutex_);
    if (notify_) notify_(status());
}

void PushToTalk::set_timed_out(bool timed_out) {
    {
        std::lock_guard lock(mutex_);
        status_.timed_out = timed_out;
    }
    changed();
}

void PushToTalk::handle_answer(const std::string& line) {
    bool tell = true;
    {
        std::lock_guard lock(mutex_);
        if (line == "ptt 1" || line == "ptt 0") {
            status_.keyed = line == "ptt 1";
        } else if (line.rfind("released ", 0) == 0) {
            err_ << "zavuziza: the rig's guardian released the transmitter on its own (" << line.substr(9)
                 << ") until the next transmission" << std::endl;
        } else if (line.rfind("freq ", 0) == 0) {
            char mode[32] = "";
            double hz = 0;
            if (std::sscanf(line.c_str() + 5, "%lf %31s", &hz, mode) >= 1 && std::isfinite(hz) && hz >= 0) {
                tell = hz != status_.dial_hz || mode != status_.mode;
                status_.dial_hz = hz;
                status_.mode = mode;
            }
        } else if (line.rfind("lost ", 0) == 0) {
            status_.answering = false;
            status_.keyed = false;
            if (!told_lost_)
                err_ << "zavuziza: " << settings_.describe() << " stopped answering (" << line.substr(5)
                     << "); the terminal goes on and reconnects when it answers" << std::endl;
            told_lost_ = true;
        } else if (line == "back") {
            status_.answering = true;
            err_ << "zavuziza: " << settings_.describe() << " answers again" << std::endl;
            told_lost_ = false;
        } else if (line == "alive") {
            tell = false;
        } else if (line.rfind("log ", 0) == 0) {
            // Hamlib's own messages while the rig answers; a rig that is
            // away has been said once already.
            if (status_.answering) err_ << "zavuziza: hamlib: " << line.substr(4) << std::endl;
            tell = false;
        }
    }
    if (line == "ptt 1") step(PttConfirmed{Clock::now()});
    if (line == "ptt 0") step(PttReleaseConfirmed{});
    if (line.rfind("released ", 0) == 0) step(PttGuardianReleased{});
    if (tell) changed();
}

std::optional<PttLook> PushToTalk::look() const {
    PttLook look;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return std::nullopt;
        look.playing = playing_;
        look.answering = status_.answering;
    }
    look.now = Clock::now();
    look.keys = keys_;
    look.guardian_heard_at = guardian_heard_at_;
    if (ptt_watches_drain(keying_, look.playing)) {
        look.drained = gate_.held() == 0 && (!gate_.device_queued || gate_.device_queued() == 0);
        look.device_drains = bool(gate_.device_queued);
    }
    return look;
}

std::optional<PushToTalk::Clock::time_point> PushToTalk::step(const PttEvent& event) {
    PttStep step = ptt_transition(timing_, keying_, event);
    keying_ = step.state;
    for (PttAction action : step.actions) carry_out(action);
    return step.wake_at;
}

void PushToTalk::carry_out(PttAction action) {
    ++carried_out_;
    switch (action) {
    case PttAction::key: write_all(guardian_.orders, "ptt 1\n"); break;
    case PttAction::release: write_all(guardian_.orders, "ptt 0\n"); break;
    case PttAction::open_gate: gate_.set_open(true); break;
    case PttAction::close_gate: gate_.set_open(false); break;
    case PttAction::timed_out:
        err_ << "zavuziza: the transmission passed --tx-timeout (" << timing_.timeout.count()
             << " s): the transmitter is released until the next transmission" << std::endl;
        set_timed_out(true);
        break;
    case PttAction::timeout_over: set_timed_out(false); break;
    case PttAction::guardian_released: set_timed_out(true); break;
    case PttAction::keying_lost:
        err_ << "zavuziza: the rig's guardian process ended; nothing is keyed from now on" << std::endl;
        break;
    case PttAction::release_directly: release_directly(); break;
    case PttAction::end_guardian:
        err_ << "zavuziza: the rig's guardian has said nothing for " << kPttGuardianUnheard.count() / 1000
             << " s while keyed: the terminal ends it" << std::endl;
        kill(guardian_.pid, SIGKILL);
        break;
    case PttAction::not_sent:
        err_ << "zavuziza: this transmission is not sent: nothing keys the transmitter since the rig's guardian ended"
             << std::endl;
        break;
    }
}

// The guardian is gone: the terminal opens the rig itself for the one
// release (on this thread, never the program's: a rig that does not
// answer takes its timeouts).
void PushToTalk::release_directly() {
    const std::string why = release_once(settings_);
    if (why.empty())
        err_ << "zavuziza: the terminal released the transmitter itself" << std::endl;
    else if (!keying_.release_again_at)
        err_ << "zavuziza: the terminal cannot release the transmitter itself (" << why << "); it tries again"
             << std::endl;
    step(PttReleasedDirectly{Clock::now(), why.empty()});
}

void PushToTalk::guardian_ended() {
    guardian_gone_ = true;
    {
        std::lock_guard lock(mutex_);
        status_.answering = false;
        status_.keyed = false;
        status_.keying_lost = true;
    }
    step(PttGuardianGone{Clock::now()});
    changed();
}

void PushToTalk::read_answers() {
    char chunk[512];
    ssize_t n = read(guardian_.answers, chunk, sizeof chunk);
    if (n <= 0 && !(n < 0 && errno == EINTR)) {
        guardian_ended();
        return;
    }
    if (n > 0) {
        answers_.append(chunk, size_t(n));
        guardian_heard_at_ = Clock::now();
    }
    for (size_t eol; (eol = answers_.find('\n')) != std::string::npos;) {
        std::string line = answers_.substr(0, eol);
        answers_.erase(0, eol + 1);
        handle_answer(line);
    }
}

bool PushToTalk::listen(int wait_ms) {
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {guardian_gone_ ? -1 : guardian_.answers, POLLIN, 0}};
    int r = poll(p, 2, wait_ms);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) return true;
    if (p[0].revents & POLLIN) {
        char drain[64];
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) read_answers();
    return true;
}

// Looks, steps the keying, and waits until it wants to look again, the card
// changes or the guardian answers.
// While keyed, the guardian hears from the thread at least every
// kPttHeartbeat.
void PushToTalk::run() {
    Clock::time_point alive_at = Clock::now();
    while (const std::optional<PttLook> seen = look()) {
        const size_t before = carried_out_;
        std::optional<Clock::time_point> wake_at = step(*seen);
        if (keying_.ordered) {
            if (seen->now >= alive_at) {
                write_all(guardian_.orders, "alive\n");
                alive_at = seen->now + kPttHeartbeat;
            }
            wake_at = std::min(wake_at.value_or(alive_at), alive_at);
        }
        // What was carried out (a release of the terminal's own, and what
        // came of it) may change what is due: look again at once.
        if (carried_out_ != before) wake_at = seen->now;
        if (!listen(wake_at ? poll_ms(*wake_at - seen->now) : -1)) break;
    }
    step(PttStop{});
}

}  // namespace host
