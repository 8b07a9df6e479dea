#pragma once
// A skimmer's receiver's input: the band around its signal's tone, moved to
// the receiver's own tone, as a radio's narrow filter and its tuning would
// give it. The band is taken around the tone before it is moved (the
// transmitter's Gaussian shaping, some 160 Hz wide), so that no signal
// elsewhere in the band reaches the receiver: a receiver at 2200 Hz does not
// hear a strong signal at 400 Hz, and the neighbours 250 Hz off are a little
// weaker. It follows the tone as the skimmer retunes the receiver.
#include <atomic>
#include <memory>

#include "platform/pc/audio_jack.h"
#include "station/tuning/band_shift.h"

namespace host {

class SkimmedBand : public pc::InputJack {
public:
    SkimmedBand(std::shared_ptr<pc::InputJack> jack, double tone_hz) : jack_(std::move(jack)), wanted_hz_(tone_hz) {}

    void read(int rate_hz, float* out, size_t count) override;
    bool exhausted() const override { return jack_->exhausted(); }
    // Any thread: the band's new centre from the next read on.
    void set_tone(double tone_hz) { wanted_hz_.store(tone_hz); }

private:
    std::shared_ptr<pc::InputJack> jack_;
    std::atomic<double> wanted_hz_;
    std::unique_ptr<BandShift> band_;  // the program's thread
};

}  // namespace host
