/*
 * Each read fills the buffer from the wrapped jack and shifts it in place; a new rate rebuilds the
 * shifter, a new tone only retunes it.
 */
#include "host/run/skimmed_band.h"

#include "station/tuning/tuning.h"

namespace host {

void SkimmedBand::read(int rate_hz, float* out, size_t count) {
    jack_->read(rate_hz, out, count);
    const double tone = wanted_hz_.load();
    if (!band_ || band_->rate_hz() != rate_hz)
        band_ = std::make_unique<BandShift>(tone, Tuning::kReceiverToneHz, rate_hz);
    else if (band_->from_hz() != tone)
        band_->set_from(tone);
    band_->process(out, count);
}

}  // namespace host
