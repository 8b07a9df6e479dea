#pragma once
// Field Hellschreiber signal made from the glyph table, as the transmitter
// keys it, and the raster that the receive screen paints from it.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "transmit/transmit.h"

namespace hell {

constexpr int kTxRateHz = 21446;       // 25 samples a cycle: 857.84 Hz
constexpr int kPixelSamples = 175;     // one pixel time
constexpr int kColumnPixels = 7;       // 2 blank pixel times, then rows 0..4 bottom up
constexpr int kCharSamples = 8575;     // 7 columns
constexpr int kValuesPerPixel = 2;     // the receiver sums two values per pixel time
constexpr int kValuesPerColumn = 14;

// One pixel time of tone: 7 cycles, peak 14970.
inline std::array<int16_t, kPixelSamples> tone_table() {
    std::array<int16_t, kPixelSamples> t{};
    for (int i = 0; i < kPixelSamples; i++) t[i] = int16_t(std::sin(i * 43.9822964 / 175) * 15000);
    return t;
}

// The 5-bit column patterns of a text, 7 a character; a space is 7 blank
// columns and a character outside the set sends nothing.
inline std::vector<int> columns(const std::string& text) {
    std::vector<int> out;
    for (char ch : text) {
        if (ch == ' ') {
            out.insert(out.end(), 7, 0);
            continue;
        }
        for (int p = 0; p < 44; p++)
            if (vocab[p] == ch) {
                out.insert(out.end(), hellet[p], hellet[p] + 7);
                break;
            }
    }
    return out;
}

// The signal of a text at 21446 samples per second, scaled by `gain`.
inline std::vector<int16_t> keyed(const std::string& text, double gain = 1.0) {
    const auto tone = tone_table();
    std::vector<int16_t> out;
    for (int pattern : columns(text)) {
        out.insert(out.end(), 2 * kPixelSamples, 0);
        for (int row = 0; row < 5; row++)
            for (int i = 0; i < kPixelSamples; i++)
                out.push_back((pattern >> row) & 1 ? int16_t(std::lround(tone[i] * gain)) : 0);
    }
    return out;
}

// Whether each receiver pixel value of the text carries tone: 14 a column,
// two for each pixel time, the column's two blank pixel times first.
inline std::vector<bool> keyed_values(const std::string& text) {
    std::vector<bool> out;
    for (int pattern : columns(text))
        for (int pixel = 0; pixel < kColumnPixels; pixel++) {
            bool on = pixel >= 2 && ((pattern >> (pixel - 2)) & 1);
            out.insert(out.end(), kValuesPerPixel, on);
        }
    return out;
}

// The raster band: 55 rows of 600 dots, relative to screen row 200.
constexpr int kBandTop = 200, kBandRows = 55, kBandWidth = 600;
constexpr int kBandValues = 300 * kValuesPerColumn;  // one pass over the band

// For every dot of the band, which pixel value (counted from the first one
// after entering the receive screen) painted it last in the first pass over
// the band, or -1: pixel p = 1..14 of a column goes to rows 28 - 2p, 29 - 2p
// and 27 rows lower, columns 2 dots wide from the left.
inline std::vector<int> band_owner() {
    std::vector<int> owner(kBandRows * kBandWidth, -1);
    for (int n = 0; n < kBandValues; n++) {
        int x = 2 * (n / kValuesPerColumn);
        int vert = 29 - 2 * (n % kValuesPerColumn + 1);
        for (int dx = 0; dx < 2; dx++)
            for (int row : {vert - 1, vert, vert + 27, vert + 26}) owner[row * kBandWidth + x + dx] = n;
    }
    return owner;
}

}  // namespace hell
