/*
 * Turns the dots of a screenshot into values that tests can compare. Text is checked against a
 * reference that the graphics library itself draws on a fresh pc::Machine, so no glyph shapes are
 * kept here. The band takes two steps: band_levels gives each dot its colour number, row by row,
 * and fit_text slides the expected pixel values along that array and counts the dots that
 * disagree.
 */
#include "platform/power.h"
#include "screen_check.h"

#include <cmath>
#include <numbers>

#include "platform/graphics.h"
#include "platform/pc/machine.h"
#include "support/hell_signal.h"

namespace rxcheck {

int colour_scale_index(uint32_t dot) {
    static constexpr signed char kScale[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};
    for (int i = 0; i < 16; i++) {
        pc::Vga::Rgb6 c = pc::Vga::ega_colour(uint8_t(kScale[i]));
        if (support::rgb6(c[0], c[1], c[2]) == dot) return i;
    }
    return -1;
}

namespace {

// The dots outtextxy sets for `text` at (0, 0) on a fresh screen.
std::vector<bool> rendered(const std::string& text, int width) {
    pc::Machine machine;
    dos::Boot boot;
    int16_t driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    setcolor(15);
    outtextxy(0, 0, text.c_str());
    std::vector<bool> dots(size_t(width) * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < width && x < pc::Vga::kWidth; x++) dots[size_t(y * width + x)] = machine.vga.pixel(x, y) != 0;
    closegraph();
    return dots;
}

}  // namespace

bool shows_text(const support::Picture& shot, int x, int y, const std::string& text, int right) {
    const int width = right - x + 1;
    const std::vector<bool> want = rendered(text, width);
    const uint32_t white = support::rgb6(63, 63, 63);
    for (int dy = 0; dy < 8; dy++)
        for (int dx = 0; dx < width; dx++) {
            // A dot of any colour but white counts as unlit.
            bool lit = shot.at(x + dx, y + dy) == white;
            if (lit != want[size_t(dy * width + dx)]) return false;
        }
    return true;
}

std::vector<int16_t> sine(double f_hz, double amplitude, double seconds, int rate_hz) {
    // A fraction of a sample is dropped. The amplitude must fit int16_t, as the conversion below
    // does not clamp.
    std::vector<int16_t> s(size_t(seconds * rate_hz));
    for (size_t n = 0; n < s.size(); n++)
        s[n] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * f_hz * double(n) / rate_hz)));
    return s;
}

std::vector<int> band_levels(const support::Picture& shot) {
    std::vector<int> levels(hell::kBandRows * hell::kBandWidth);
    for (int row = 0; row < hell::kBandRows; row++)
        for (int x = 0; x < hell::kBandWidth; x++)
            levels[size_t(row * hell::kBandWidth + x)] = rxcheck::colour_scale_index(shot.at(x, hell::kBandTop + row));
    return levels;
}

Fit fit_text(const std::vector<int>& levels, const std::vector<bool>& keyed) {
    static const std::vector<int> owner = hell::band_owner();
    // Indexes outside the text read as silence, so lit dots before or after it count as
    // mismatches.
    auto keyed_at = [&](int i) { return i >= 0 && i < int(keyed.size()) && keyed[size_t(i)]; };
    Fit best;
    // A text with more pixel values than the band is never placed, and the result keeps offset -1.
    for (int offset = 0; offset + int(keyed.size()) <= hell::kBandValues; offset++) {
        Fit f{offset};
        for (size_t dot = 0; dot < owner.size(); dot++) {
            int i = owner[dot] - offset;
            bool on = keyed_at(i);
            // Only a value equal to both neighbours is compared: of the keyed values 0 1 1 1 0,
            // just the middle 1 counts.
            if (keyed_at(i - 1) != on || keyed_at(i + 1) != on) continue;
            (on ? f.keyed_dots : f.blank_dots)++;
            // A level of -1, a colour outside the scale, is lit too.
            bool lit = levels[dot] != 0;
            if (lit != on) f.mismatches++;
        }
        // On a tie the lowest offset stays.
        if (best.offset < 0 || f.mismatches < best.mismatches) best = f;
    }
    return best;
}

}  // namespace rxcheck
