#include "host/run/skim_tones.h"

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

SkimTones::SkimTones(int fd, TuningControl& tuning) : fd_(fd), tuning_(tuning), thread_([this] { run(); }) {}

SkimTones::~SkimTones() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

void SkimTones::run() {
    std::string line;
    char buffer[256];
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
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
