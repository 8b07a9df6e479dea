#pragma once
#include <memory>
#include <vector>

#include "host/audio/resampler.h"
#include "host/audio/sdl_audio.h"
#include "host/audio/transmit_gate.h"
#include "platform/pc/audio_jack.h"

namespace host {

// The card's output jack on the host's playback device: the card's samples,
// resampled from its rate to the device's. A plain sample port: which device
// paces the PC is the clock's business.
//
// The jack starts afresh (a fresh resampler) when the card's rate changes or
// when it has not been written for kIdleSeconds, and tops the queue up to
// kLeadSeconds with silence then and whenever it finds the queue run dry:
// the lead covers the resampler's delay and the device's bursts, so that the
// device does not run dry while the card keeps up. Samples that find the
// queue full are dropped.
class PlaybackJack : public pc::OutputJack {
public:
    static constexpr double kLeadSeconds = 0.3;
    static constexpr double kIdleSeconds = 0.25;

    explicit PlaybackJack(std::shared_ptr<SdlAudioDevice> device);

    void write(int rate_hz, const float* samples, size_t count) override;

    // From now on samples reach the device through `gate` (push-to-talk).
    void set_gate(TransmitGate* gate);

    // Device frames dropped because the queue was full.
    int64_t dropped() const { return dropped_; }
    const SdlAudioDevice& device() const { return *device_; }

private:
    void top_up();
    // Where samples leave for the device, at its rate.
    void to_device(const float* samples, size_t n);

    std::shared_ptr<SdlAudioDevice> device_;
    int rate_ = 0;
    std::unique_ptr<Resampler> resampler_;  // null when the rates are equal
    std::vector<float> scratch_;
    WallClock::time_point written_at_;      // the latest write
    int64_t dropped_ = 0;
    TransmitGate* gate_ = nullptr;
};

}  // namespace host
