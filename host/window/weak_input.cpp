#include "host/window/weak_input.h"

#include <cmath>

namespace host {

bool WeakInput::signal_in_band(const Waterfall& waterfall, double low_hz, double high_hz) {
    const double peak = waterfall.peak_hz(low_hz, high_hz);
    if (peak < 0 || waterfall.lines_made() == 0) return false;
    const int column = int(std::lround(waterfall.column_of(peak)));
    if (column < 0 || column >= waterfall.width()) return false;
    // The scale's green rises with the level from the floor to the top (its
    // blue does not), so it tells how far up the scale a dot is.
    auto green = [](uint32_t dot) { return dot >> 8 & 0xFF; };
    return green(waterfall.line(0)[column]) >= green(Waterfall::colour(kSignalLevel));
}

}  // namespace host
