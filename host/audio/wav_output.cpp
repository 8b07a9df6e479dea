/*
 * Turns the blocks handed to `converted` into a sound file through libsndfile, opening it in two
 * steps: the constructor creates the file, and the first block with samples and a positive rate
 * fixes its rate in `start`. Blocks at that rate go straight to `write`; others pass through the
 * resampler and `write_resampled` first. The first failure sets `failed_`, after which `converted`
 * ignores its input. `close` drains the resampler before it closes the file.
 */
#include "host/audio/wav_output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>

#include "host/host_error.h"
#include "platform/pc/machine.h"

namespace host {

namespace {
// Size of both scratch buffers: a block of 2500 samples is worked through as 1024, 1024 and 452.
constexpr size_t kChunk = 1024;
constexpr int kEmptyRate = 8000;
}  // namespace

WavOutputTap::WavOutputTap(const std::string& path, bool failure_stops_pc)
    : path_(path), failure_stops_pc_(failure_stops_pc), in_(kChunk), out_(kChunk) {
    // The rate is only known at the first conversion; the file is created
    // now so that a path that cannot be written is refused before the
    // program starts.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw HostError("output file " + path + ": " + std::strerror(errno));
}

WavOutputTap::~WavOutputTap() { close(); }

void WavOutputTap::start(int rate_hz) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        ::close(fd_);
        fd_ = -1;
        fail(sf_strerror(nullptr));
        return;
    }
    fd_ = -1;  // libsndfile owns it now
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    file_rate_ = rate_hz;
}

void WavOutputTap::write(const int16_t* samples, size_t count) {
    if (!file_ || count == 0) return;
    sf_count_t n = sf_writef_short(file_, samples, static_cast<sf_count_t>(count));
    if (n != static_cast<sf_count_t>(count)) {
        std::string why = sf_strerror(file_);
        // Closed and cleared before `fail`, which may throw: `close` then finds no file to drain
        // into or close again.
        sf_close(file_);
        file_ = nullptr;
        fail(why);
    }
}

void WavOutputTap::fail(std::string why) {
    // libsndfile's "System error : No space left on device." as one clause.
    constexpr std::string_view kSystemError = "System error : ";
    if (why.starts_with(kSystemError)) why.erase(0, kSystemError.size());
    if (!why.empty() && why.back() == '.') why.pop_back();
    failed_ = true;
    std::string message = "output file " + path_ + ": " + why + "; the rest of the recording is lost";
    if (failure_stops_pc_ && !closing_) throw pc::PowerOff{2, message + " (free space or choose another --output)"};
    std::cerr << "zavuziza: " << message << "\n";
}

void WavOutputTap::write_resampled(const float* samples, size_t count) {
    while (count > 0) {
        size_t n = std::min(count, out_.size());
        // Rounded first, then clamped, as resampling can overshoot: 32767.6 rounds to 32768 and is
        // stored as 32767, where a bare cast would wrap to -32768.
        for (size_t i = 0; i < n; ++i)
            out_[i] = static_cast<int16_t>(std::clamp(std::lround(samples[i]), -32768L, 32767L));
        write(out_.data(), n);
        samples += n;
        count -= n;
    }
}

void WavOutputTap::finish_resampling() {
    if (!resampler_) return;
    resampler_->drain([this](const float* s, size_t n) { write_resampled(s, n); });
    resampler_.reset();
}

void WavOutputTap::converted(int rate_hz, const int16_t* samples, size_t count) {
    if (failed_ || count == 0 || rate_hz <= 0) return;
    if (!file_) start(rate_hz);
    if (!file_) return;
    if (rate_hz == file_rate_) {
        // The resampler still holds the tail of the stretch before; it must reach the file ahead
        // of these samples.
        finish_resampling();
        write(samples, count);
        return;
    }
    // A resampler serves one input rate, so a third rate drains the old one and gets its own.
    if (resampler_ && resampler_->in_rate() != rate_hz) finish_resampling();
    if (!resampler_) resampler_ = std::make_unique<Resampler>(rate_hz, file_rate_, Resampler::Quality::high);
    while (count > 0) {
        size_t n = std::min(count, in_.size());
        for (size_t i = 0; i < n; ++i) in_[i] = samples[i];
        resampler_->push(in_.data(), n, [this](const float* s, size_t m) { write_resampled(s, m); });
        samples += n;
        count -= n;
    }
}

void WavOutputTap::close() {
    // Set first, since draining can still fail a write, and `fail` must not throw out of the
    // destructor.
    closing_ = true;
    if (file_) finish_resampling();
    // Nothing was ever converted: opening and closing the file still gives it a valid header. A
    // second call finds `fd_` at -1 and does nothing.
    if (!file_ && !failed_ && fd_ >= 0) start(kEmptyRate);
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace host
