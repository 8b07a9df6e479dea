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

namespace host {

namespace {

// Opening a rig may take a while (a serial rig's first answer, a network
// rig's connection), but not for ever.
constexpr auto kOpenBound = std::chrono::seconds(15);
// The guardian releases the line as soon as its pipe closes; this is how
// long the terminal waits to hear it before it goes.
constexpr auto kReleaseBound = std::chrono::milliseconds(1000);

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

void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

}  // namespace

std::string RigStatus::title() const {
    std::string t;
    if (attached && dial_hz > 0) {
        // 14063000 -> "14.063.000", as a rig's display groups it.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.0f", dial_hz);
        std::string d(digits), grouped;
        for (size_t i = 0; i < d.size(); ++i) {
            if (i > 0 && (d.size() - i) % 3 == 0) grouped += '.';
            grouped += d[i];
        }
        t = grouped;
        if (!mode.empty() && mode != "-") t += " " + mode;
    }
    if (attached && !answering) t += t.empty() ? "rig not answering" : " (rig not answering)";
    if (timed_out) t += t.empty() ? "TX timed out" : " - TX timed out";
    return t;
}

PushToTalk::PushToTalk(const RigSettings& settings, PttTiming timing, std::ostream& err)
    : settings_(settings), timing_(timing), err_(err) {
    keys_ = settings.ptt != PttMethod::vox;
    signal(SIGPIPE, SIG_IGN);  // a guardian gone is seen in its answers
    guardian_ = start_guardian(settings);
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
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    write_all(wake_[1], "x");
    if (thread_.joinable()) thread_.join();
    // Closing the orders is the release: the guardian sets the line to 0,
    // closes the rig and ends. Waiting for its end means the transmitter is
    // released when the terminal's exit status is known.
    close(guardian_.orders);
    auto until = Clock::now() + kReleaseBound;
    std::string line;
    while (read_line(guardian_.answers, answers_, line, until)) {
    }
    if (waitpid(guardian_.pid, nullptr, WNOHANG) == 0) {
        kill(guardian_.pid, SIGTERM);
        waitpid(guardian_.pid, nullptr, 0);
    }
    close(guardian_.answers);
    close(wake_[0]);
    close(wake_[1]);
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
}

void PushToTalk::changed() {
    const RigStatus now = status();
    std::lock_guard lock(notify_mutex_);
    if (notify_) notify_(now);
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
        } else if (line.rfind("log ", 0) == 0) {
            // Hamlib's own messages while the rig answers; a rig that is
            // away has been said once already.
            if (status_.answering) err_ << "zavuziza: hamlib: " << line.substr(4) << std::endl;
            tell = false;
        }
    }
    if (line == "ptt 1") step(PttConfirmed{Clock::now()});
    if (tell) changed();
}

std::optional<PttLook> PushToTalk::look() const {
    PttLook look;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return std::nullopt;
        look.playing = playing_;
        look.answering = status_.answering && !guardian_gone_;
    }
    look.now = Clock::now();
    look.keys = keys_;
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
    }
}

void PushToTalk::guardian_ended() {
    guardian_gone_ = true;
    {
        std::lock_guard lock(mutex_);
        status_.answering = false;
        status_.keyed = false;
    }
    err_ << "zavuziza: the rig's guardian process ended; nothing is keyed from now on" << std::endl;
    keys_ = false;
    step(PttGuardianGone{});
    changed();
}

void PushToTalk::read_answers() {
    char chunk[512];
    ssize_t n = read(guardian_.answers, chunk, sizeof chunk);
    if (n <= 0 && !(n < 0 && errno == EINTR)) {
        guardian_ended();
        return;
    }
    if (n > 0) answers_.append(chunk, size_t(n));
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
void PushToTalk::run() {
    while (const std::optional<PttLook> seen = look()) {
        const std::optional<Clock::time_point> wake_at = step(*seen);
        if (!listen(wake_at ? poll_ms(*wake_at - seen->now) : -1)) break;
    }
    step(PttStop{});
}

}  // namespace host
