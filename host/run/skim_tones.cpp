/*
 * Runs a thread that gathers bytes from a descriptor into lines and passes each valid tone to the
 * tuning control. The thread sleeps in poll on that descriptor and on a stop pipe, whose closing
 * by the destructor wakes it.
 */
#include "host/run/skim_tones.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/headless/script.h"

namespace host {

namespace {
// A line longer than this is no tone.
constexpr size_t kMaxLine = 64;
}  // namespace

SkimTones::SkimTones(int fd, TuningControl& tuning) : fd_(fd), tuning_(tuning) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

SkimTones::~SkimTones() {
    stopping_.store(true);
    // Closing the write end raises a hang-up on the read end. Both descriptors the thread polls
    // stay open until it has been joined.
    if (stop_[1] >= 0) ::close(stop_[1]);
    if (thread_.joinable()) thread_.join();
    if (stop_[0] >= 0) ::close(stop_[0]);
    ::close(fd_);
}

void SkimTones::run() {
    std::string line;
    char buffer[256];
    while (!stopping_.load()) {
        // Without a way to be woken, it looks a few times a second.
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        const int ready = ::poll(p, stop_[0] >= 0 ? 2 : 1, stop_[0] >= 0 ? -1 : 100);
        // Stays 0 when there is no stop pipe, as poll is then given only the first entry.
        if (p[1].revents != 0) return;
        if (ready <= 0) continue;
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                // Stops growing at 65 characters, one over the limit, which is how take() knows an
                // overlong line.
                if (line.size() <= kMaxLine) line += buffer[i];
                continue;
            }
            take(line);
            line.clear();
        }
    }
}

void SkimTones::take(const std::string& line) {
    if (line.size() > kMaxLine || line.rfind("tone ", 0) != 0) return;
    const std::string number = line.substr(5);
    if (!plain_decimal(number)) return;
    const double hz = std::strtod(number.c_str(), nullptr);
    if (hz >= Tuning::kMinToneHz && hz <= Tuning::kMaxToneHz) tuning_.set_tone(hz);
}

}  // namespace host
