#pragma once
#include <memory>
#include <vector>

#include "platform/host/device_clock.h"
#include "platform/host/resampler.h"
#include "platform/host/sdl_audio.h"
#include "platform/pc/audio_jack.h"

namespace host {

// The card's input jack on the host's capture device: the device's frames,
// resampled from its rate to the rate the card's converter asks for.
//
// Reading tells the PC's pace that the card captures. The jack starts afresh
// (an empty queue, a fresh resampler) when its device takes the pace, when the
// card's rate changes, and when the queue holds far more than the card
// asks for: then the card has stopped reading for a while and what waits is
// old. Starting afresh puts kLatencySeconds of silence before the device's
// signal: it covers the resampler's delay and the device's bursts, so that
// the jack does not run dry while the device keeps up.
class CaptureJack : public pc::InputJack {
public:
    static constexpr double kLatencySeconds = 0.1;
    static constexpr double kStaleSeconds = 0.25;

    CaptureJack(std::shared_ptr<SdlAudioSubsystem> sdl, std::shared_ptr<SdlAudioDevice> device,
                std::shared_ptr<DevicePace> pace);

    void read(int rate_hz, float* out, size_t count) override;

    // Samples the card asked for that the device had not delivered.
    int64_t missing() const { return missing_; }

private:
    void restart();
    void append(const float* samples, size_t n);

    std::shared_ptr<SdlAudioSubsystem> sdl_;
    std::shared_ptr<SdlAudioDevice> device_;
    std::shared_ptr<DevicePace> pace_;
    int rate_ = 0;
    std::unique_ptr<Resampler> resampler_;  // null when the rates are equal
    std::vector<float> ready_;              // at the card's rate, not yet read
    std::vector<float> scratch_;
    int64_t missing_ = 0;
};

}  // namespace host
