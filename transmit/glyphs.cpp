// The transmit font and column keying: one character becomes 7 columns of
// 7 pixel times, each pixel time 175 samples of the tone table or of
// silence, scanned from the bottom row up.
#include <cstdint>

#include "sbcard/sbcard.h"
#include "transmit/transmit.h"

// The transmit character set; a character's position (from 1) is its glyph.
int16_t hellfreq[175];

const char vocab[45] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,/?+-=~";

// One 5-bit pattern a column, columns in the order sent (left to right as
// read); bit k is glyph row k, row 0 at the bottom.
const int16_t hellet[44][7] = {
    {0, 31, 17, 17, 17, 31, 0},  // 0
    {0, 0, 9, 31, 1, 0, 0},      // 1
    {0, 9, 19, 21, 25, 0, 0},    // 2
    {0, 17, 21, 21, 31, 0, 0},   // 3
    {0, 4, 12, 20, 31, 0, 0},    // 4
    {0, 29, 21, 21, 21, 18, 0},  // 5
    {0, 31, 5, 5, 7, 0, 0},      // 6
    {0, 17, 18, 20, 24, 16, 0},  // 7
    {0, 10, 21, 21, 21, 10, 0},  // 8
    {0, 28, 20, 20, 31, 0, 0},   // 9
    {0, 7, 12, 20, 12, 7, 0},    // A
    {0, 31, 21, 21, 21, 10, 0},  // B
    {0, 14, 17, 17, 17, 17, 0},  // C
    {0, 31, 17, 17, 17, 14, 0},  // D
    {0, 31, 21, 21, 21, 17, 0},  // E
    {0, 31, 20, 20, 20, 16, 0},  // F
    {0, 14, 17, 21, 23, 20, 0},  // G
    {0, 31, 4, 4, 4, 31, 0},     // H
    {0, 0, 17, 31, 17, 0, 0},    // I
    {0, 19, 17, 31, 16, 0, 0},   // J
    {0, 31, 4, 10, 17, 0, 0},    // K
    {0, 31, 1, 1, 1, 1, 0},      // L
    {0, 31, 8, 4, 8, 31, 0},     // M
    {0, 31, 8, 4, 2, 31, 0},     // N
    {0, 14, 17, 17, 17, 14, 0},  // O
    {0, 31, 20, 20, 12, 0, 0},   // P
    {0, 31, 17, 21, 19, 31, 0},  // Q
    {0, 31, 20, 22, 29, 0, 0},   // R
    {0, 13, 21, 21, 21, 23, 0},  // S
    {0, 16, 16, 31, 16, 16, 0},  // T
    {0, 30, 1, 1, 1, 30, 0},     // U
    {0, 24, 6, 1, 6, 24, 0},     // V
    {0, 31, 2, 4, 2, 31, 0},     // W
    {0, 17, 10, 4, 10, 17, 0},   // X
    {0, 16, 8, 7, 8, 16, 0},     // Y
    {0, 17, 19, 21, 25, 17, 0},  // Z
    {0, 0, 3, 3, 0, 0, 0},       // .
    {0, 0, 2, 3, 0, 0, 0},       // ,
    {0, 1, 2, 4, 8, 16, 0},      // /
    {0, 8, 16, 23, 20, 8, 0},    // ?
    {0, 4, 4, 31, 4, 4, 0},      // +
    {0, 4, 4, 4, 4, 4, 0},       // -
    {0, 0, 10, 10, 10, 0, 0},    // =
    {0, 31, 31, 31, 31, 31, 0},  // ~, the solid block of the tune-up
};

namespace {

constexpr int kGlyphs = 44;
constexpr int kColumns = 7;          // columns a character
constexpr int kRows = 5;             // glyph rows a column, bottom first
constexpr int kPixelSamples = 175;   // one pixel time: 7 cycles of the tone table
constexpr int kFootSamples = 2 * kPixelSamples;  // blank foot of every column
constexpr int kCharacterSamples = kColumns * (kFootSamples + kRows * kPixelSamples);  // 8575

void silence(int samples) {
    for (int n = 0; n < samples; ++n) putdat(0);
}

}  // namespace

void hellschsend(char c) {
    // Upper case by the plain rule: only a to z change, whatever the locale.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');

    // A space is one character time of silence, so the grid of characters
    // keeps its step while nothing is typed.
    if (c == ' ') {
        silence(kCharacterSamples);
        return;
    }

    int p = 0;
    while (p < kGlyphs && vocab[p] != c) ++p;
    if (p == kGlyphs) return;  // not in the set: dropped, and no time passes

    for (int j = 0; j < kColumns; ++j) {
        const int16_t pattern = hellet[p][j];
        silence(kFootSamples);
        for (int k = 0; k < kRows; ++k) {
            if (pattern & (1 << k)) {
                // Each keyed pixel starts the table afresh; it holds whole
                // cycles, so stacked pixels join without a phase step.
                for (int n = 0; n < kPixelSamples; ++n) putdat(hellfreq[n]);
            } else {
                silence(kPixelSamples);
            }
        }
    }
}
