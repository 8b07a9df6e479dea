#pragma once
#include <memory>
#include <vector>

#include "host/audio/resampler.h"
#include "host/audio/sdl_audio.h"
#include "platform/pc/audio_jack.h"
#include "platform/pc/publication.h"

namespace host {

// The card's input jack on the host's capture device: the device's frames,
// resampled from its rate to the rate the card's converter asks for. A plain
// sample port: which device paces the PC is the clock's business.
//
// The jack starts afresh (an empty queue, a fresh resampler) when the card's
// rate changes and when it has not been read for kIdleSeconds: what waits
// then is old. While the card does not capture (its published direction; it
// may still listen to its microphone while it plays, paced by the playback
// device) a queue that holds more than kStaleSeconds beyond what the card
// asks for has drifted, and starts afresh too; while it captures, the
// capture device paces the PC and a long queue is a backlog the PC's time is
// catching up with. Starting afresh puts
// kLatencySeconds of silence before the device's signal: it covers the
// resampler's delay and the device's bursts, so that the jack does not run
// dry while the device keeps up.
//
// Samples the device had not delivered when the card read are silence;
// should the device deliver them late (a stall, then its backlog), as many
// as were replaced are dropped from the excess, so that what follows stands
// where it would have stood: the signal slips by no more than was lost.
class CaptureJack : public pc::InputJack {
public:
    static constexpr double kLatencySeconds = 0.15;
    static constexpr double kStaleSeconds = 0.25;
    static constexpr double kIdleSeconds = 0.25;

    CaptureJack(std::shared_ptr<SdlAudioDevice> device, std::shared_ptr<const pc::Publication> publication);

    void read(int rate_hz, float* out, size_t count) override;

    // Samples the card asked for that the device had not delivered.
    int64_t missing() const { return missing_; }
    // Late device frames dropped in their place.
    int64_t dropped_late() const { return dropped_late_; }
    const SdlAudioDevice& device() const { return *device_; }

private:
    bool fresh_start(int rate_hz, size_t asked_frames);
    void restart();
    // Where the device's frames enter: from its queue, at the card's rate,
    // into ready_.
    void from_device(size_t count);
    void append(const float* samples, size_t n);
    size_t ready() const { return ready_.size() - ready_from_; }

    std::shared_ptr<SdlAudioDevice> device_;
    std::shared_ptr<const pc::Publication> publication_;
    int rate_ = 0;
    std::unique_ptr<Resampler> resampler_;  // null when the rates are equal
    // At the card's rate: ready_[ready_from_ ...] not yet read. The card
    // reads a frame or two a checkpoint, so what it took is dropped from
    // the front only now and then.
    std::vector<float> ready_;
    size_t ready_from_ = 0;
    std::vector<float> scratch_;
    WallClock::time_point read_at_;         // the latest read
    double owed_frames_ = 0;                // device frames replaced by silence
    int64_t missing_ = 0;
    int64_t dropped_late_ = 0;
};

}  // namespace host
