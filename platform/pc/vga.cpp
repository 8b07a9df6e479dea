/*
 * Holds the screen as text cells and colour numbers, and turns them into RGB only when a row is
 * rendered. Colours resolve through palette and DAC into a cached table of 16, which must be
 * refreshed after either changes. Writers also bump generation counters, by which a reader can
 * tell that its copy is stale.
 */
#include "platform/pc/vga.h"

#include <string>

namespace pc {

Vga::Vga() : pixels_(kWidth * kHeight, 0) { set_mode(Mode::text80x25); }

void Vga::set_mode(Mode mode) {
    mode_ = mode;
    text_.fill(Cell{});
    std::fill(pixels_.begin(), pixels_.end(), 0);
    cursor_column_ = cursor_row_ = 0;
    palette_ = kDefaultPalette;
    // Palette and DAC must both be in place before refresh_colours() reads them.
    for (int i = 0; i < 256; ++i) dac_[i] = i < 64 ? ega_colour(uint8_t(i)) : Rgb6{0, 0, 0};
    refresh_colours();
    touch_all_rows();
}

void Vga::set_dac(int index, uint8_t red, uint8_t green, uint8_t blue) {
    dac_[index & 0xFF] = {uint8_t(red & 0x3F), uint8_t(green & 0x3F), uint8_t(blue & 0x3F)};
    refresh_colours();
    // Row generations stay put, because the stored colour numbers have not changed.
    touch();
}

void Vga::fill_cells(int left0, int top0, int right0, int bottom0, Cell c) {
    for (int r = top0; r <= bottom0; ++r)
        std::fill(&cell(left0, r), &cell(right0, r) + 1, c);
    touch();
}

void Vga::scroll_up(int left0, int top0, int right0, int bottom0, Cell c) {
    // Going top down, each row is read before it is overwritten. A one-row rectangle skips the
    // loop and is just filled.
    for (int r = top0; r < bottom0; ++r)
        std::copy(&cell(left0, r + 1), &cell(right0, r + 1) + 1, &cell(left0, r));
    fill_cells(left0, bottom0, right0, bottom0, c);
}

std::string Vga::row_text(int row0) const {
    std::string s;
    for (int c = 0; c < kColumns; ++c) s += char(cell(c, row0).ch);
    return s;
}

void Vga::refresh_colours() {
    for (int c = 0; c < 16; ++c) {
        Rgb6 v = colour_of(uint8_t(c));
        // Widening repeats the top bits, so 63 becomes 255 and 42 becomes 168 | 2 = 170.
        colours_[c] = uint32_t(to_8bit(v[0])) << 16 | uint32_t(to_8bit(v[1])) << 8 | to_8bit(v[2]);
    }
}

void Vga::record_dot(int x, int y, uint8_t colour) {
    // The colour is stored as RGB, so later palette changes leave recorded dots alone. It indexes
    // 16 entries, so callers mask it first.
    dots_->push_back(PaintedDot{*dots_now_, int16_t(x), int16_t(y), colours_[colour]});
}

void Vga::render_row(int y, const std::array<uint32_t, 16>& rgb, uint32_t* out, bool with_cursor) const {
    if (mode_ == Mode::graphics640x480) {
        const uint8_t* dots = &pixels_[y * kWidth];
        for (int x = 0; x < kWidth; ++x) out[x] = rgb[dots[x]];
        return;
    }
    // The overscan border above and below the text is colour 0's.
    const int text_y = y - kTextTop;
    // With kTextTop at 40, picture rows 0-39 and 440-479 are border.
    if (text_y < 0 || text_y >= kRows * kCellHeight) {
        std::fill(out, out + kWidth, rgb[0]);
        return;
    }
    const int row = text_y / kCellHeight, gy = text_y % kCellHeight;
    for (int col = 0; col < kColumns; ++col) {
        const Cell& cl = cell(col, row);
        // Attribute 0x1F gives foreground 15 on background 1; bit 7 is ignored.
        uint32_t fg = rgb[cl.attr & 0x0F], bg = rgb[(cl.attr >> 4) & 0x07];
        uint8_t bits = fonts::Lat15_VGA16[cl.ch * kCellHeight + gy];
        // The BIOS cursor: scan lines 14 and 15 of the cell.
        if (with_cursor && gy >= 14 && col == cursor_column_ && row == cursor_row_) bits = 0xFF;
        uint32_t* line = out + col * kCellWidth;
        for (int gx = 0; gx < kCellWidth; ++gx) line[gx] = (bits & (0x80 >> gx)) ? fg : bg;
    }
}

void Vga::render(std::vector<uint32_t>& out, bool with_cursor) const {
    out.resize(size_t(kWidth) * kHeight);
    const std::array<uint32_t, 16> rgb = rgb_colours();
    for (int y = 0; y < kHeight; ++y) render_row(y, rgb, &out[size_t(y) * kWidth], with_cursor);
}

}  // namespace pc
