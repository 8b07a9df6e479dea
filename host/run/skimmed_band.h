#pragma once
// A skimmer's receiver's input: the band-pass around its signal's tone that
// a radio's narrow filter would be, before the tone shift. The shift moves
// every component down by the same amount, and one that lands below 0 Hz
// comes back mirrored: a receiver at 2200 Hz would hear a signal at 400 Hz
// folded into its own band. With the band passed around its tone first
// (the transmitter's Gaussian shaping, some 160 Hz wide), what could fold
// is far below the noise, and the neighbours 250 Hz off are a little
// weaker. It follows the tone as the skimmer retunes the receiver.
#include <atomic>
#include <memory>

#include "platform/pc/audio_jack.h"
#include "station/tuning/transmit_shape.h"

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
    std::unique_ptr<TransmitShape> band_;  // the program's thread
};

}  // namespace host
