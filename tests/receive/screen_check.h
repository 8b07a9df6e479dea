#pragma once
// Reading the receive side's screens back from a headless run's PNG: colour
// numbers from the colour scale, graphics text compared with what outtextxy
// draws, and steady tones for the input jack.
#include <cstdint>
#include <string>
#include <vector>

#include "support/screen_files.h"

namespace rxcheck {

// The colour number 0..15 that shows `dot` in the colour scale, or -1.
int colour_scale_index(uint32_t dot);

// Whether the picture shows `text` in white at (x, y), the rest of its eight
// rows up to `right` black (no stale characters after it).
bool shows_text(const support::Picture& shot, int x, int y, const std::string& text, int right = 639);

// The band's colour numbers from a shot, rows relative to screen row 200.
std::vector<int> band_levels(const support::Picture& shot);

struct Fit {
    int offset = -1;       // the pixel value at which the text's first column lands
    int keyed_dots = 0;    // dots of keyed pixels compared
    int blank_dots = 0;    // dots of blank pixels compared
    int mismatches = 0;    // dots that show the wrong state
};

// The best placement of a text's pixel values (hell::keyed_values) on the
// band. Where the signal starts within a raster column depends on start-up
// timing and the filter's delay, so every offset is tried. Dots of pixels
// next to a change between tone and silence are left out: the filter
// smears each edge over about one pixel value.
Fit fit_text(const std::vector<int>& levels, const std::vector<bool>& keyed);

// A steady sine of `seconds` at `rate_hz`.
std::vector<int16_t> sine(double f_hz, double amplitude, double seconds, int rate_hz);

}  // namespace rxcheck
