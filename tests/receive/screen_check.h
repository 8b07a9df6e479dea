#pragma once
// Reading the receive side's screens back from a headless run's PNG: colour
// numbers from the colour scale, graphics text compared with what outtextxy
// draws, and WAV files for the input jack.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/screen_files.h"

namespace rxcheck {

// The colour number 0..15 that shows `dot` in the colour scale, or -1.
int colour_scale_index(uint32_t dot);

// Whether the picture shows `text` in white at (x, y), the rest of its eight
// rows up to `right` black (no stale characters after it).
bool shows_text(const support::Picture& shot, int x, int y, const std::string& text, int right = 639);

// Writes mono 16-bit samples as a WAV file.
void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate_hz);

// A steady sine of `seconds` at `rate_hz`.
std::vector<int16_t> sine(double f_hz, double amplitude, double seconds, int rate_hz);

}  // namespace rxcheck
