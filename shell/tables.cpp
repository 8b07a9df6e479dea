#include <cmath>

#include "receive/receive.h"
#include "shell/shell.h"
#include "transmit/transmit.h"

// The colour scale: black, then blues, purple and reds up to yellow and
// white, as EGA-form palette register values (rgbRGB).
void fill_newpalette() {
    static constexpr signed char kColourScale[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};
    newpalette.size = 16;
    for (int i = 0; i < 16; ++i) newpalette.colors[i] = kColourScale[i];
}

// The rising half of a raised cosine in 100 steps for the Morse edges. The
// constant is the seven-digit 2 pi the tables were always made with; the
// arithmetic is double, only the stored factor is single precision.
void build_rcos1() {
    for (int i = 0; i < 100; ++i) rcos1[i] = float(0.5 * (1.0 - std::cos((i + 1) * 6.2831852 / 200.0)));
}

// One pixel time of transmit tone: 7 cycles of 25 samples, amplitude 15000,
// truncated toward zero. 43.9822964 is 7 x 6.2831852, a little under 14 pi,
// so the zero crossings at 25, 50, ... come out as tiny negatives that
// truncate to 0.
void build_hellfreq() {
    for (int i = 0; i < 175; ++i) hellfreq[i] = int16_t(std::trunc(std::sin(i * 43.9822964 / 175.0) * 15000.0));
}
