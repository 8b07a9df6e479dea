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
    for (int i = 0; i < 256; ++i) dac_[i] = i < 64 ? ega_colour(uint8_t(i)) : Rgb6{0, 0, 0};
    touch_all_rows();
}

void Vga::set_dac(int index, uint8_t red, uint8_t green, uint8_t blue) {
    dac_[index & 0xFF] = {uint8_t(red & 0x3F), uint8_t(green & 0x3F), uint8_t(blue & 0x3F)};
    touch();
}

void Vga::fill_cells(int left0, int top0, int right0, int bottom0, Cell c) {
    for (int r = top0; r <= bottom0; ++r)
        std::fill(&cell(left0, r), &cell(right0, r) + 1, c);
    touch();
}

void Vga::scroll_up(int left0, int top0, int right0, int bottom0, Cell c) {
    for (int r = top0; r < bottom0; ++r)
        std::copy(&cell(left0, r + 1), &cell(right0, r + 1) + 1, &cell(left0, r));
    fill_cells(left0, bottom0, right0, bottom0, c);
}

std::string Vga::row_text(int row0) const {
    std::string s;
    for (int c = 0; c < kColumns; ++c) s += char(cell(c, row0).ch);
    return s;
}

void Vga::render(std::vector<uint32_t>& out, bool with_cursor) const {
    out.assign(kWidth * kHeight, 0);
    std::array<uint32_t, 16> rgb;
    for (int c = 0; c < 16; ++c) {
        Rgb6 v = colour_of(uint8_t(c));
        rgb[c] = uint32_t(to_8bit(v[0])) << 16 | uint32_t(to_8bit(v[1])) << 8 | to_8bit(v[2]);
    }
    if (mode_ == Mode::graphics640x480) {
        for (int i = 0; i < kWidth * kHeight; ++i) out[i] = rgb[pixels_[i]];
        return;
    }
    // The overscan border above and below the text is colour 0's.
    std::fill(out.begin(), out.end(), rgb[0]);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            const Cell& cl = cell(col, row);
            uint32_t fg = rgb[cl.attr & 0x0F], bg = rgb[(cl.attr >> 4) & 0x07];
            const uint8_t* glyph = &fonts::Lat15_VGA16[cl.ch * kCellHeight];
            bool cursor_here = with_cursor && col == cursor_column_ && row == cursor_row_;
            for (int gy = 0; gy < kCellHeight; ++gy) {
                uint8_t bits = glyph[gy];
                // The BIOS cursor: scan lines 14 and 15 of the cell.
                if (cursor_here && gy >= 14) bits = 0xFF;
                uint32_t* line = &out[(kTextTop + row * kCellHeight + gy) * kWidth + col * kCellWidth];
                for (int gx = 0; gx < kCellWidth; ++gx) line[gx] = (bits & (0x80 >> gx)) ? fg : bg;
            }
        }
    }
}

}  // namespace pc
