#include "station/rig/rig_guardian.h"

#include <fcntl.h>
#include <hamlib/rig.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <sstream>
#include <vector>

#include "host/host_error.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The frequency and mode are read this often while the rig answers, and a
// rig that stopped answering is opened again this often.
constexpr auto kReadEvery = std::chrono::milliseconds(1000);
constexpr auto kReopenEvery = std::chrono::milliseconds(2000);
// How long one exchange with the rig may take: short, so that the guardian
// is back at its pipe quickly when the terminal goes away.
constexpr int kRigTimeoutMs = 400;

volatile sig_atomic_t g_terminated = 0;
int g_answers = -1;

void on_terminate(int) { g_terminated = 1; }

// Hamlib's reasons come with runs of blanks and line breaks.
std::string trimmed(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        char c = (*p == '\n' || *p == '\r' || *p == '\t') ? ' ' : *p;
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void answer(const std::string& line) {
    std::string text = line;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    text += '\n';
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(g_answers, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone; the pipe's end tells the loop
        p += n;
        left -= size_t(n);
    }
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

const char* ptt_type_name(PttMethod m) {
    switch (m) {
    case PttMethod::rts: return "RTS";
    case PttMethod::dtr: return "DTR";
    case PttMethod::cm108: return "CM108";
    case PttMethod::cat: return "RIG";
    default: return nullptr;
    }
}

class Guardian {
public:
    explicit Guardian(const RigSettings& s) : settings_(s) {}

    // Opens the rig; empty on success, else hamlib's reason.
    std::string open() {
        close();
        const int model = settings_.model > 0 ? settings_.model : kDummyRigModel;
        rig_ = rig_init(rig_model_t(model));
        if (!rig_) return "hamlib does not know this model";
        if (!settings_.port.empty()) {
            std::snprintf(rig_->state.rigport.pathname, sizeof rig_->state.rigport.pathname, "%s",
                          settings_.port.c_str());
        } else if (model == kNetworkRigModel) {
            std::snprintf(rig_->state.rigport.pathname, sizeof rig_->state.rigport.pathname, "%s",
                          "localhost:4532");
        }
        if (settings_.speed > 0) rig_->state.rigport.parm.serial.rate = settings_.speed;
        rig_->state.rigport.timeout = kRigTimeoutMs;
        rig_->state.rigport.retry = 0;
        if (const char* type = ptt_type_name(settings_.ptt)) {
            std::string line = settings_.ptt_port.empty() ? settings_.port : settings_.ptt_port;
            int e = rig_set_conf(rig_, rig_token_lookup(rig_, "ptt_type"), type);
            if (e == RIG_OK && settings_.ptt != PttMethod::cat && !line.empty()) e = rig_set_conf(rig_, rig_token_lookup(rig_, "ptt_pathname"), line.c_str());
            if (e != RIG_OK) return std::string("the PTT line cannot be set up: ") + trimmed(rigerror2(e));
        }
        int e = rig_open(rig_);
        if (e != RIG_OK) {
            rig_cleanup(rig_);
            rig_ = nullptr;
            return trimmed(rigerror2(e));
        }
        return {};
    }

    void close() {
        if (!rig_) return;
        rig_close(rig_);
        rig_cleanup(rig_);
        rig_ = nullptr;
    }

    // Sets the line; empty on success.
    std::string set_ptt(bool on) {
        if (!rig_) return "the rig is not open";
        int e = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
        return e == RIG_OK ? std::string() : trimmed(rigerror2(e));
    }

    // "freq HZ MODE", or empty with `why` set.
    std::string read_dial(std::string& why) {
        freq_t hz = 0;
        int e = rig_get_freq(rig_, RIG_VFO_CURR, &hz);
        if (e != RIG_OK) {
            why = trimmed(rigerror2(e));
            return {};
        }
        rmode_t mode = RIG_MODE_NONE;
        pbwidth_t width = 0;
        const char* mode_name = "";
        if (rig_get_mode(rig_, RIG_VFO_CURR, &mode, &width) == RIG_OK) mode_name = rig_strrmode(mode);
        char line[96];
        std::snprintf(line, sizeof line, "freq %.0f %s", double(hz), mode_name && *mode_name ? mode_name : "-");
        return line;
    }

    // Until the terminal's pipe closes or a SIGTERM comes.
    void run(int orders) {
        bool want_ptt = false, lost = false;
        const bool reads_dial = settings_.model > 0;
        Clock::time_point next_read = Clock::now(), next_reopen = Clock::now();
        std::string pending;
        while (!g_terminated) {
            Clock::time_point now = Clock::now();
            Clock::time_point due = lost ? next_reopen : (reads_dial ? next_read : now + std::chrono::hours(1));
            int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
            pollfd p{orders, POLLIN, 0};
            int r = poll(&p, 1, std::max(0, wait_ms));
            if (r < 0 && errno != EINTR) break;
            if (r > 0) {
                char buffer[256];
                ssize_t n = read(orders, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;  // the terminal is gone
                if (n > 0) pending.append(buffer, size_t(n));
                for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                    std::string order = pending.substr(0, eol);
                    pending.erase(0, eol + 1);
                    if (order == "ptt 1" || order == "ptt 0") {
                        want_ptt = order == "ptt 1";
                        if (lost) continue;  // set when the rig is back
                        std::string why = set_ptt(want_ptt);
                        if (why.empty()) {
                            answer(order);
                        } else {
                            lost = true;
                            next_reopen = Clock::now() + kReopenEvery;
                            answer("lost " + why);
                        }
                    }
                }
                continue;
            }
            now = Clock::now();
            if (lost && now >= next_reopen) {
                next_reopen = now + kReopenEvery;
                if (open().empty() && set_ptt(want_ptt).empty()) {
                    lost = false;
                    answer("back");
                    answer(want_ptt ? "ptt 1" : "ptt 0");
                    next_read = now;
                }
                continue;
            }
            if (!lost && reads_dial && now >= next_read) {
                next_read = now + kReadEvery;
                std::string why;
                std::string dial = read_dial(why);
                if (!dial.empty()) {
                    answer(dial);
                } else {
                    lost = true;
                    next_reopen = now + kReopenEvery;
                    answer("lost " + why);
                }
            }
        }
        // Whatever the line was, it is released now. A rig that no longer
        // answers cannot be told; its connection closing is all there is.
        if (rig_) set_ptt(false);
        close();
    }

private:
    RigSettings settings_;
    RIG* rig_ = nullptr;
};

[[noreturn]] void guardian_main(const RigSettings& settings, int orders, int answers) {
    // Ctrl-C at the terminal reaches the whole process group; the guardian
    // waits for the terminal's pipe to close instead, so that it releases
    // the transmitter after the terminal, never before. SIGTERM sent to the
    // guardian itself releases and ends it.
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
    Guardian guardian(settings);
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

std::string RigSettings::describe() const {
    std::ostringstream s;
    if (model > 0) {
        s << "rig " << model;
        std::string where = port.empty() && model == kNetworkRigModel ? "localhost:4532" : port;
        if (!where.empty()) s << " (" << where << ")";
    } else {
        s << "the PTT line";
        if (!ptt_port.empty()) s << " " << ptt_port;
    }
    return s.str();
}

bool rig_model_known(int model) {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
    return rig_get_caps(rig_model_t(model)) != nullptr;
}

std::string rig_models() {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
    std::ostringstream out;
    rig_list_foreach(
        [](const rig_caps* caps, rig_ptr_t data) -> int {
            auto& o = *static_cast<std::ostringstream*>(data);
            char line[160];
            std::snprintf(line, sizeof line, "%6u  %s %s\n", unsigned(caps->rig_model), caps->mfg_name,
                          caps->model_name);
            o << line;
            return 1;
        },
        &out);
    // Hamlib lists its backends in its own order; sorted by number they
    // are easier to look up.
    std::istringstream in(out.str());
    std::vector<std::pair<unsigned, std::string>> rows;
    for (std::string row; std::getline(in, row);) rows.emplace_back(unsigned(std::stoul(row)), row);
    std::sort(rows.begin(), rows.end());
    std::string sorted = "  model  maker and rig\n";
    for (auto& [n, row] : rows) sorted += row + "\n";
    return sorted;
}

GuardianProcess start_guardian(const RigSettings& settings) {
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
        guardian_main(settings, to_guardian[0], from_guardian[1]);
    }
    ::close(to_guardian[0]);
    ::close(from_guardian[1]);
    return GuardianProcess{pid, to_guardian[1], from_guardian[0]};
}

}  // namespace host
