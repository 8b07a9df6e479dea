/*
 * Card samples are divided down to a full scale of 1, resampled if the rates differ, and sent in
 * chunks through to_device, the one way to the queue with or without a gate. The silence from
 * top_up goes the same way. A fresh start clears the resampler first, then tops up, then converts
 * the new samples.
 */
#include "host/audio/playback_jack.h"

#include <algorithm>

namespace host {

namespace {
constexpr float kFullScale = 32768.0f;
constexpr size_t kChunk = 1024;
}  // namespace

PlaybackJack::PlaybackJack(std::shared_ptr<SdlAudioDevice> device) : device_(std::move(device)), scratch_(kChunk) {}

void PlaybackJack::set_gate(TransmitGate* gate) {
    gate_ = gate;
    SdlAudioDevice* device = device_.get();
    // The callback holds a plain pointer, so the gate must not call it once the device is gone.
    if (gate_) gate_->device_queued = [device] { return device->queue().size(); };
}

void PlaybackJack::to_device(const float* samples, size_t n) {
    auto push = [this](const float* s, size_t m) {
        size_t queued = device_->queue().push(s, m);
        dropped_ += static_cast<int64_t>(m - queued);
    };
    if (gate_)
        gate_->pass(samples, n, push);
    else
        push(samples, n);
}

void PlaybackJack::top_up() {
    // What is still queued from before counts towards the lead.
    size_t lead = static_cast<size_t>(device_->rate() * kLeadSeconds);
    size_t queued = device_->queue().size();
    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    // The sizes are unsigned, so a queue beyond the lead must give 0 here, not wrap. At 48000 Hz
    // the lead is 14400 frames; with 10000 queued, 4400 go out as four chunks of 1024 and one of
    // 304.
    for (size_t left = lead > queued ? lead - queued : 0; left > 0;) {
        size_t n = std::min(left, scratch_.size());
        to_device(scratch_.data(), n);
        left -= n;
    }
}

void PlaybackJack::write(int rate_hz, const float* samples, size_t count) {
    if (count == 0 || rate_hz <= 0) return;
    const WallClock::time_point now = WallClock::now();
    device_->keep_open(now);
    bool fresh = now - written_at_ > std::chrono::duration<double>(kIdleSeconds);
    written_at_ = now;
    // rate_ starts at 0, so the first accepted write takes this branch too.
    if (rate_hz != rate_) {
        rate_ = rate_hz;
        resampler_ = device_resampler(rate_hz, device_->rate());
        fresh = true;
    }
    if (fresh && resampler_) resampler_->clear();
    if (fresh || device_->queue().size() == 0) top_up();
    while (count > 0) {
        size_t n = std::min(count, scratch_.size());
        for (size_t i = 0; i < n; ++i) scratch_[i] = samples[i] / kFullScale;
        if (resampler_)
            resampler_->push(scratch_.data(), n, [this](const float* s, size_t m) { to_device(s, m); });
        else
            to_device(scratch_.data(), n);
        samples += n;
        count -= n;
    }
}

}  // namespace host
