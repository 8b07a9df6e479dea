#include "host/run/skimmed_band.h"

namespace host {

void SkimmedBand::read(int rate_hz, float* out, size_t count) {
    jack_->read(rate_hz, out, count);
    const double tone = wanted_hz_.load();
    if (!band_ || band_->rate_hz() != rate_hz)
        band_ = std::make_unique<TransmitShape>(tone, rate_hz);
    else if (band_->tone_hz() != tone)
        band_->set_tone(tone);
    band_->process(out, count);
}

}  // namespace host
