// Draws the terminal's icon: its name as the transmitter keys it, in the
// program's own Hell glyphs, "ZAVU" over "ZIZA", white dots on the black of
// the receive screen. Usage: zavuziza-icon SIZE FILE.png
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "transmit/transmit.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_WARNINGS
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The drawing is laid out in units of a square of 32 x 32. A glyph is 7
// columns of 5 dots; a dot is twice as tall as it is wide, as on the
// receive band, which stretches a column over the pixel times.
constexpr double kCanvasUnits = 32;
constexpr double kDotWidth = 1, kDotHeight = 2;
constexpr int kColumns = 7, kRows = 5;
constexpr double kLineGap = 2 * kDotHeight;  // the blank foot of a column, between the two lines
constexpr double kCornerRadius = 4;
constexpr int kSubsamples = 8;  // a side; edges are shaded by coverage
constexpr const char* kLines[] = {"ZAVU", "ZIZA"};
constexpr int kMinSize = 16, kMaxSize = 1024;

const int16_t* glyph(char c) {
    const char* at = std::strchr(vocab, c);
    if (!at || !*at) return nullptr;
    return hellet[at - vocab];
}

struct Dot {
    double x0, y0, x1, y1;
};

// Every dot of the two lines, centred on the canvas (y grows downwards).
std::vector<Dot> dots() {
    std::vector<Dot> all;
    const double line_height = kRows * kDotHeight;
    const double ink_height = 2 * line_height + kLineGap;
    // The first and last columns of every glyph are blank, so the ink of a
    // line is two columns narrower than its glyphs.
    const double ink_width = (4 * kColumns - 2) * kDotWidth;
    const double left = (kCanvasUnits - ink_width) / 2 - kDotWidth, top = (kCanvasUnits - ink_height) / 2;
    for (int line = 0; line < 2; ++line) {
        const double bottom = top + line * (line_height + kLineGap) + line_height;
        for (int ch = 0; ch < 4; ++ch) {
            const int16_t* columns = glyph(kLines[line][ch]);
            for (int col = 0; col < kColumns; ++col)
                for (int row = 0; row < kRows; ++row)
                    if (columns[col] >> row & 1) {
                        double x = left + (ch * kColumns + col) * kDotWidth;
                        double y = bottom - (row + 1) * kDotHeight;
                        all.push_back({x, y, x + kDotWidth, y + kDotHeight});
                    }
        }
    }
    return all;
}

bool in_background(double x, double y) {
    double cx = std::clamp(x, kCornerRadius, kCanvasUnits - kCornerRadius);
    double cy = std::clamp(y, kCornerRadius, kCanvasUnits - kCornerRadius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCornerRadius * kCornerRadius;
}

bool in_ink(const std::vector<Dot>& all, double x, double y) {
    for (const Dot& d : all)
        if (x >= d.x0 && x < d.x1 && y >= d.y0 && y < d.y1) return true;
    return false;
}

std::vector<uint8_t> draw(int size) {
    const std::vector<Dot> all = dots();
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    const double scale = kCanvasUnits / size;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            int background = 0, ink = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    double x = (px + (sx + 0.5) / kSubsamples) * scale;
                    double y = (py + (sy + 0.5) / kSubsamples) * scale;
                    if (!in_background(x, y)) continue;
                    ++background;
                    ink += in_ink(all, x, y);
                }
            uint8_t* p = &rgba[(size_t(py) * size + px) * 4];
            uint8_t grey = background ? uint8_t(255 * ink / background) : 0;
            p[0] = p[1] = p[2] = grey;
            p[3] = uint8_t(255 * background / (kSubsamples * kSubsamples));
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zavuziza-icon SIZE FILE.png\n";
        return 2;
    }
    char* end = nullptr;
    long size = std::strtol(argv[1], &end, 10);
    if (*end || size < kMinSize || size > kMaxSize) {
        std::cerr << "zavuziza-icon: " << argv[1] << ": not a size from " << kMinSize << " to " << kMaxSize << '\n';
        return 2;
    }
    for (const char* line : kLines)
        for (const char* c = line; *c; ++c)
            if (!glyph(*c)) {
                std::cerr << "zavuziza-icon: no glyph for '" << *c << "'\n";
                return 2;
            }
    std::vector<uint8_t> rgba = draw(int(size));
    errno = 0;
    if (!stbi_write_png(argv[2], int(size), int(size), 4, rgba.data(), int(size) * 4)) {
        std::cerr << "zavuziza-icon: cannot write " << argv[2]
                  << (errno ? std::string(": ") + std::strerror(errno) : "") << '\n';
        return 2;
    }
    return 0;
}
