#pragma once
#include <memory>
#include <vector>

#include "platform/host/device_clock.h"
#include "platform/host/resampler.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/transmit_gate.h"
#include "platform/pc/audio_jack.h"

namespace host {

// The card's output jack on the host's playback device: the card's samples,
// resampled from its rate to the device's.
//
// Writing hands the PC's pace to the playback device. When it takes the pace
// over, or the card's rate changes, it starts afresh and tops the
// queue up to kLeadSeconds with silence: the lead that covers the
// resampler's delay and the device's bursts, so that the device does not run
// dry while the card keeps up. Samples that find the queue full are dropped.
class PlaybackJack : public pc::OutputJack {
public:
    static constexpr double kLeadSeconds = 0.2;

    PlaybackJack(std::shared_ptr<SdlAudioSubsystem> sdl, std::shared_ptr<SdlAudioDevice> device,
                 std::shared_ptr<DevicePace> pace);

    void write(int rate_hz, const float* samples, size_t count) override;

    // From now on samples reach the device through `gate` (push-to-talk).
    void set_gate(TransmitGate* gate);

    // Device frames dropped because the queue was full.
    int64_t dropped() const { return dropped_; }
    const SdlAudioDevice& device() const { return *device_; }

private:
    void restart();
    void queue(const float* samples, size_t n);

    std::shared_ptr<SdlAudioSubsystem> sdl_;
    std::shared_ptr<SdlAudioDevice> device_;
    std::shared_ptr<DevicePace> pace_;
    int rate_ = 0;
    std::unique_ptr<Resampler> resampler_;  // null when the rates are equal
    std::vector<float> scratch_;
    int64_t dropped_ = 0;
    TransmitGate* gate_ = nullptr;
};

}  // namespace host
