/*
 * Clamps a tone, stores it and gives the two jacks equal and opposite shifts.
 */
#include "station/tuning/tuning_control.h"

#include <algorithm>

namespace host {

void TuningControl::set_tone(double hz) {
    hz = std::clamp(hz, Tuning::kMinToneHz, Tuning::kMaxToneHz);
    tone_hz_.store(hz);
    if (input_) input_->set_shift(Tuning::kReceiverToneHz - hz);
    if (output_) output_->set_shift(hz - Tuning::kReceiverToneHz);
    // The listener gets the clamped tone, which may differ from the one asked for.
    if (on_change) on_change(hz);
}

void TuningControl::tune_near(double hz, const Waterfall& waterfall) {
    const double peak = waterfall.peak_hz(hz - kClickReachHz, hz + kClickReachHz);
    set_tone(peak > 0 ? peak : hz);
}

}  // namespace host
