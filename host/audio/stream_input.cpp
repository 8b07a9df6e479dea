/*
 * Turns a byte stream of native floats from a file descriptor into samples at whatever rate the
 * caller asks for. Pipe::next buffers the bytes and delivers silence after the end; read takes
 * from it directly when the rates match, otherwise through a resampler.
 */
#include "host/audio/stream_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace host {

StreamInputJack::StreamInputJack(int fd, int rate_hz) : rate_(rate_hz) {
    pipe_.fd = fd;
    pipe_.ended = &ended_;
}

StreamInputJack::~StreamInputJack() {
    if (pipe_.fd >= 0) ::close(pipe_.fd);
}

void StreamInputJack::Pipe::next(float* out, size_t n) {
    char* at = reinterpret_cast<char*>(out);
    size_t left = n * sizeof(float);
    while (left > 0) {
        if (used == filled) {
            if (*ended) break;
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                *ended = true;
                break;
            }
            used = 0;
            filled = size_t(got);
        }
        // Copies bytes, not samples, so a float split across two reads is joined; bytes not taken
        // wait for the next call.
        const size_t take = std::min(left, filled - used);
        std::memcpy(at, buffer.data() + used, take);
        used += take;
        at += take;
        left -= take;
    }
    // A sample cut short by the end, and everything after, is silence; a
    // value that is no number would poison the card's filters.
    const size_t whole = (n * sizeof(float) - left) / sizeof(float);
    // With n = 4 and 10 bytes received, left is 6 and whole is 2: the last two samples are
    // cleared, including the partly filled one.
    std::memset(out + whole, 0, (n - whole) * sizeof(float));
    for (size_t i = 0; i < whole; ++i)
        if (!std::isfinite(out[i])) out[i] = 0;
}

void StreamInputJack::read(int rate_hz, float* out, size_t count) {
    if (rate_hz == rate_) {
        pipe_.next(out, count);
        return;
    }
    if (!resampler_ || resampled_to_ != rate_hz) {
        resampler_ = std::make_unique<Resampler>(rate_, rate_hz, Resampler::Quality::medium);
        resampled_to_ = rate_hz;
    }
    resampler_->pull(pipe_, out, count);
}

}  // namespace host
