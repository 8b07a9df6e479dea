#include "station/rig/rig_guardian.h"

#include <fcntl.h>
#include <hamlib/rig.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/host_error.h"
#include "host/write_all.h"
#include "station/rig/guardian_keying.h"
#include "station/rig/rig_connection.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The frequency and mode are read this often while the rig answers, and a
// rig that stopped answering is opened again this often.
constexpr auto kReadEvery = std::chrono::milliseconds(1000);
constexpr auto kReopenEvery = std::chrono::milliseconds(2000);

volatile sig_atomic_t g_terminated = 0;
int g_answers = -1;

void on_terminate(int) { g_terminated = 1; }

// A wait for poll, rounded up so that the time has come when it ends.
int poll_ms(Clock::duration wait) {
    return int(std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count(), 0, 3600 * 1000));
}

// The guardian may outlive its terminal by a while: it keeps none of the
// terminal's files open (a test's or a shell's pipes would wait for it),
// only its own two ends of the pipes.
void keep_only(int orders, int answers) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd)
        if (null >= 0) dup2(null, fd);
    const unsigned low = unsigned(std::min(orders, answers)), high = unsigned(std::max(orders, answers));
    if (low > 3) close_range(3, low - 1, 0);
    if (high > low + 1) close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0U, 0);
}

void answer(const std::string& line) {
    std::string text = line;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    text += '\n';
    // A failed write: the terminal is gone, and the pipe's end tells the loop.
    write_all(g_answers, text);
}

// Hamlib's messages (errors only) go to the terminal as one line each.
int hamlib_message(enum rig_debug_level_e level, rig_ptr_t, const char* format, va_list args) {
    // Hamlib hands every message to the callback, whatever its debug level.
    if (level > RIG_DEBUG_ERR) return 0;
    char buffer[512];
    vsnprintf(buffer, sizeof buffer, format, args);
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) answer("log " + text);
    return 0;
}

// The guardian's loop: orders from the terminal, the rig's dial read while
// it answers, reopened while it does not; what to set when is
// guardian_transition's to say.
class Guardian {
public:
    Guardian(const RigSettings& s, std::chrono::milliseconds timeout) : rig_(s), timeout_(timeout), reads_dial_(s.model > 0) {}

    std::string open() { return rig_.open(); }

    // Until the guardian_transition says it ends: the terminal gone and
    // nothing of this run's keyed, or the retries given up.
    void run(int orders) {
        const Clock::time_point started = Clock::now();
        state_.heard_at = started;
        next_read_ = started;
        std::string pending;
        bool alone = false;
        while (!ended_) {
            // The terminal's words first: a tick must not find it silent
            // while they wait in the pipe (the rig may have held the loop).
            if (!alone && (g_terminated || !read_waiting_orders(orders, pending))) {
                alone = true;
                step(GuardianAlone{Clock::now()});
                continue;
            }
            const std::optional<Clock::time_point> wake_at = tick();
            if (ended_) break;
            const Clock::time_point now = Clock::now();
            Clock::time_point due = wake_at.value_or(now + std::chrono::hours(1));
            if (!alone) due = std::min(due, lost_ ? next_reopen_ : reads_dial_ ? next_read_ : due);
            pollfd p{alone ? -1 : orders, POLLIN, 0};
            if (poll(&p, 1, poll_ms(due - now)) < 0 && errno != EINTR) break;
            if (!alone) look_at_the_rig();
        }
        rig_.close();
    }

private:
    // Whatever the terminal has written, without waiting; false at the end
    // of the pipe.
    bool read_waiting_orders(int orders, std::string& pending) {
        for (;;) {
            pollfd p{orders, POLLIN, 0};
            const int r = poll(&p, 1, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return true;
            if (!read_orders(orders, pending)) return false;
        }
    }

    // False at the end of the pipe.
    bool read_orders(int orders, std::string& pending) {
        char buffer[256];
        ssize_t n = read(orders, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
        if (n > 0) pending.append(buffer, size_t(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string order = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            const Clock::time_point now = Clock::now();
            if (order == "ptt 1" || order == "ptt 0")
                step(GuardianOrder{now, order == "ptt 1"});
            else
                step(GuardianHeard{now});
            // Each word of the terminal's is answered, so that the terminal
            // hears a guardian that is there.
            if (order == "alive") answer("alive");
        }
        return true;
    }

    // The dial read while the rig answers, the rig reopened while it does not.
    void look_at_the_rig() {
        const Clock::time_point now = Clock::now();
        if (lost_ && now >= next_reopen_) {
            next_reopen_ = now + kReopenEvery;
            if (rig_.open().empty()) {
                lost_ = false;
                answer("back");
                next_read_ = now;
                step(GuardianBack{now});
            }
        } else if (!lost_ && reads_dial_ && now >= next_read_) {
            next_read_ = now + kReadEvery;
            std::string why;
            std::string dial = rig_.read_dial(why);
            if (!dial.empty())
                answer(dial);
            else
                lose(why);
        }
    }

    void lose(const std::string& why) {
        if (!lost_) answer("lost " + why);
        lost_ = true;
        next_reopen_ = Clock::now() + kReopenEvery;
    }

    std::optional<Clock::time_point> step(const GuardianEvent& event) {
        GuardianStep step = guardian_transition(timeout_, state_, event);
        state_ = step.state;
        for (GuardianAction action : step.actions) carry_out(action);
        return step.wake_at;
    }

    // Ticks until a tick has nothing to do: what one carried out (a release
    // and what came of it) may have changed what is due.
    std::optional<Clock::time_point> tick() {
        for (;;) {
            const size_t before = carried_out_;
            const std::optional<Clock::time_point> wake_at = step(GuardianTick{Clock::now()});
            if (carried_out_ == before || ended_) return wake_at;
        }
    }

    // Sets the line and steps with what came of it. While the rig is away
    // the terminal's orders wait for it to be back; alone, the guardian
    // opens it again itself.
    void set_line(bool on) {
        std::string why = "the rig does not answer";
        if (lost_ && state_.alone_since) {
            why = rig_.open();
            lost_ = !why.empty();
        }
        if (!lost_) why = rig_.set_ptt(on);
        const bool ok = why.empty();
        if (ok)
            answer(on ? "ptt 1" : "ptt 0");
        else
            lose(why);
        last_why_ = why;
        step(GuardianSet{Clock::now(), on, ok});
    }

    void carry_out(GuardianAction action) {
        ++carried_out_;
        switch (action) {
        case GuardianAction::key: set_line(true); break;
        case GuardianAction::release: set_line(false); break;
        case GuardianAction::confirm_release: answer("ptt 0"); break;
        case GuardianAction::say_timed_out: answer("released the transmission passed the timeout"); break;
        case GuardianAction::say_unheard:
            answer("released the terminal said nothing for " + std::to_string(kGuardianSilence.count() / 1000) +
                   " s while keyed");
            break;
        case GuardianAction::say_done: answer("done"); break;
        case GuardianAction::say_unconfirmed: answer("unconfirmed " + last_why_); break;
        case GuardianAction::end: ended_ = true; break;
        }
    }

    RigConnection rig_;
    std::chrono::milliseconds timeout_;
    const bool reads_dial_;
    GuardianState state_;
    bool lost_ = false, ended_ = false;
    Clock::time_point next_read_, next_reopen_;
    std::string last_why_;
    size_t carried_out_ = 0;
};

[[noreturn]] void guardian_main(const RigSettings& settings, std::chrono::milliseconds timeout, int orders,
                                int answers) {
    keep_only(orders, answers);
    // Ctrl-C at the terminal reaches the whole process group; the guardian
    // waits for the terminal's pipe to close instead, so that it releases
    // the transmitter after the terminal, never before. SIGTERM sent to the
    // guardian itself counts as the pipe closing.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction term {};
    term.sa_handler = on_terminate;
    sigaction(SIGTERM, &term, nullptr);
    g_answers = answers;
    rig_set_debug(RIG_DEBUG_ERR);
    rig_set_debug_callback(hamlib_message, nullptr);
    Guardian guardian(settings, timeout);
    std::string why = guardian.open();
    if (!why.empty()) {
        answer("error " + why);
        _exit(2);
    }
    answer("ready");
    guardian.run(orders);
    _exit(0);
}

}  // namespace

GuardianProcess start_guardian(const RigSettings& settings, std::chrono::seconds timeout) {
    int to_guardian[2], from_guardian[2];
    if (pipe2(to_guardian, O_CLOEXEC) != 0) throw HostError(std::string("the rig's guardian: ") + std::strerror(errno));
    if (pipe2(from_guardian, O_CLOEXEC) != 0) {
        ::close(to_guardian[0]);
        ::close(to_guardian[1]);
        throw HostError(std::string("the rig's guardian: ") + std::strerror(errno));
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw HostError(std::string("the rig's guardian cannot start: ") + std::strerror(errno));
    if (pid == 0) {
        // Only the guardian's own ends stay open here, so that the orders
        // pipe closes when the terminal's end does.
        ::close(to_guardian[1]);
        ::close(from_guardian[0]);
        guardian_main(settings, timeout + kGuardianTimeoutGrace, to_guardian[0], from_guardian[1]);
    }
    ::close(to_guardian[0]);
    ::close(from_guardian[1]);
    return GuardianProcess{pid, to_guardian[1], from_guardian[0]};
}

}  // namespace host
