/*
 * Moves captured frames from the device's queue, through the resampler when the rates differ, into
 * a store at the card's rate, and serves each read from there. What the store cannot supply is
 * filled with silence and counted.
 */
#include "platform/host/capture_jack.h"

#include <algorithm>

namespace host {

namespace {
constexpr float kFullScale = 32768.0f;
constexpr size_t kChunk = 1024;
// The card asks for at most 64 kHz; two seconds of it is far more than a
// read ever waits for.
constexpr size_t kReadyCapacity = 131072;
}  // namespace

CaptureJack::CaptureJack(std::shared_ptr<SdlAudioSubsystem> sdl, std::shared_ptr<SdlAudioDevice> device,
                         std::shared_ptr<DevicePace> pace)
    : sdl_(std::move(sdl)), device_(std::move(device)), pace_(std::move(pace)), scratch_(kChunk) {
    ready_.reserve(kReadyCapacity);
}

// Samples beyond the reserved capacity are dropped, so the store never reallocates here.
void CaptureJack::append(const float* samples, size_t n) {
    n = std::min(n, ready_.capacity() - ready_.size());
    ready_.insert(ready_.end(), samples, samples + n);
}

// Needs rate_ already set: at 8000 Hz the lead is 800 zero samples.
void CaptureJack::restart() {
    SampleFifo& queue = device_->queue();
    queue.discard(queue.size());
    if (resampler_) resampler_->clear();
    ready_.assign(static_cast<size_t>(rate_ * kLatencySeconds), 0.0f);
}

void CaptureJack::read(int rate_hz, float* out, size_t count) {
    if (count == 0) return;
    if (rate_hz <= 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    // Called once for each real read, because the pace tells capturing from playing by the order
    // of these calls.
    bool fresh = pace_->captured();
    const int device_rate = device_->rate();
    if (rate_hz != rate_) {
        rate_ = rate_hz;
        resampler_ = device_resampler(device_rate, rate_hz);
        fresh = true;
    }
    SampleFifo& queue = device_->queue();
    // In device frames: 512 samples at 8000 Hz from a 48000 Hz device ask for 3072, so a queue
    // above 15072 is stale.
    const double asked = static_cast<double>(count) * device_rate / rate_hz;
    if (fresh || static_cast<double>(queue.size()) > asked + kStaleSeconds * device_rate) restart();

    while (ready_.size() < count) {
        size_t n = queue.pop(scratch_.data(), scratch_.size());
        if (n == 0) break;
        if (resampler_)
            resampler_->push(scratch_.data(), n, [this](const float* s, size_t m) { append(s, m); });
        else
            append(scratch_.data(), n);
    }
    size_t take = std::min(count, ready_.size());
    for (size_t i = 0; i < take; ++i) out[i] = ready_[i] * kFullScale;
    std::fill(out + take, out + count, 0.0f);
    missing_ += static_cast<int64_t>(count - take);
    // Surplus from the last chunk stays for the next read.
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(take));
}

}  // namespace host
