#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>


namespace pc {

namespace fonts {
// 256 glyphs each, one byte a row, top row first, bit 7 the leftmost dot.
extern const uint8_t Lat15_VGA8[256 * 8];
extern const uint8_t Lat15_VGA16[256 * 16];
}  // namespace fonts

// One dot the program wrote in graphics mode (a dot, a line or a letter;
// clearing the screen or a viewport writes none), with the colour it showed
// when it was written.
struct PaintedDot {
    int64_t at = 0;     // the PC's time of the write, in nanoseconds
    int16_t x = 0, y = 0;
    uint32_t rgb = 0;   // 0x00RRGGBB
};

// The screen's dots a reader of them looks at, corners included: the tape
// only the receive screen's band, not the scope beside it.
struct DotArea {
    int left = 0, top = 0, right = 639, bottom = 479;
    bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    bool operator==(const DotArea&) const = default;
};

// The VGA as the program uses it: text mode 03h (80x25 cells of character
// and attribute) and mode 12h (640x480, one 4-bit colour a dot). Every dot
// colour goes through a palette register (6 bits) to an entry of the colour
// table (DAC: 256 entries of 6-bit red, green, blue).
class Vga {
public:
    enum class Mode : uint8_t { text80x25, graphics640x480 };
    static constexpr int kColumns = 80, kRows = 25;
    static constexpr int kWidth = 640, kHeight = 480;
    static constexpr int kCellWidth = 8, kCellHeight = 16;
    // Text mode's 640x400 dots sit in the middle of the 640x480 picture.
    static constexpr int kTextTop = (kHeight - kRows * kCellHeight) / 2;

    struct Cell {
        uint8_t ch = ' ';
        uint8_t attr = 0x07;
        bool operator==(const Cell&) const = default;
    };
    using Rgb6 = std::array<uint8_t, 3>;

    // The palette registers of modes 03h and 12h after a mode set.
    static constexpr std::array<uint8_t, 16> kDefaultPalette = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    // The 64-colour EGA table the BIOS loads into DAC entries 0-63: bits
    // r g b R G B, capitals adding 42 and small letters 21.
    static constexpr Rgb6 ega_colour(uint8_t v) {
        return {uint8_t(42 * ((v >> 2) & 1) + 21 * ((v >> 5) & 1)),
                uint8_t(42 * ((v >> 1) & 1) + 21 * ((v >> 4) & 1)),
                uint8_t(42 * (v & 1) + 21 * ((v >> 3) & 1))};
    }
    static constexpr uint8_t to_8bit(uint8_t six) { return uint8_t((six << 2) | (six >> 4)); }

    Vga();

    // INT 10h AH=00h: the mode, cleared, with default palette and DAC.
    void set_mode(Mode mode);
    Mode mode() const { return mode_; }

    // Text mode.
    Cell& cell(int column0, int row0) { return text_[row0 * kColumns + column0]; }
    const Cell& cell(int column0, int row0) const { return text_[row0 * kColumns + column0]; }
    void put(int column0, int row0, Cell c) { cell(column0, row0) = c; touch(); }
    // Every cell of the rectangle (corners included, counted from 0) set to c.
    void fill_cells(int left0, int top0, int right0, int bottom0, Cell c);
    // The rectangle's rows move up by one; its bottom row becomes c.
    void scroll_up(int left0, int top0, int right0, int bottom0, Cell c);
    void set_cursor(int column0, int row0) { cursor_column_ = column0, cursor_row_ = row0; touch(); }
    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }
    // One row of text as characters, trailing blanks kept.
    std::string row_text(int row0) const;

    // Graphics mode: colour numbers 0-15.
    uint8_t pixel(int x, int y) const { return pixels_[y * kWidth + x]; }
    void set_pixel(int x, int y, uint8_t colour) {
        pixels_[y * kWidth + x] = colour & 0x0F;
        touch_row(y);
        if (dots_ && dots_area_.holds(x, y)) record_dot(x, y, colour & 0x0F);
    }
    void fill(uint8_t colour) {
        std::fill(pixels_.begin(), pixels_.end(), uint8_t(colour & 0x0F));
        touch_all_rows();
    }
    uint8_t* pixel_row(int y) { touch_row(y); return &pixels_[y * kWidth]; }
    const uint8_t* pixel_row(int y) const { return &pixels_[y * kWidth]; }

    // Palette registers and colour table (INT 10h AX=1000h, 1002h, 1010h).
    uint8_t palette(int index) const { return palette_[index & 0x0F]; }
    void set_palette(int index, uint8_t value) {
        palette_[index & 0x0F] = value & 0x3F;
        refresh_colours();
        touch();
    }
    const Rgb6& dac(int index) const { return dac_[index & 0xFF]; }
    void set_dac(int index, uint8_t red, uint8_t green, uint8_t blue);

    // The 6-bit colour that colour number c shows now.
    Rgb6 colour_of(uint8_t c) const { return dac_[palette_[c & 0x0F]]; }

    // Colour numbers 0-15 as the monitor shows them now, 0x00RRGGBB.
    const std::array<uint32_t, 16>& rgb_colours() const { return colours_; }
    // One row of the picture (640 dots) through `colours`; in text mode the
    // cursor is drawn when asked (the window blinks it).
    void render_row(int y, const std::array<uint32_t, 16>& colours, uint32_t* out, bool with_cursor = false) const;
    // The whole picture as 640x480 dots of 0x00RRGGBB, as the monitor shows
    // it.
    void render(std::vector<uint32_t>& out, bool with_cursor = false) const;

    // Every dot written in `area` from now on is also recorded in `into`,
    // stamped with `*now`; null stops it.
    void record_dots(std::vector<PaintedDot>* into, const int64_t* now, DotArea area = {}) {
        dots_ = into;
        dots_now_ = now;
        dots_area_ = area;
    }

    // Bumped by every change, so that a copy of the screen can be skipped
    // when nothing changed.
    uint64_t generation() const { return generation_; }
    // The generation of the last change to a row of dots, so that a copy
    // can take only the rows that moved.
    uint64_t row_generation(int y) const { return row_generation_[y]; }

private:
    void record_dot(int x, int y, uint8_t colour);
    // colours_ from the palette and the DAC, after either changed.
    void refresh_colours();
    void touch() { ++generation_; }
    void touch_row(int y) { row_generation_[y] = ++generation_; }
    void touch_all_rows() { row_generation_.fill(++generation_); }

    Mode mode_ = Mode::text80x25;
    std::array<Cell, kColumns * kRows> text_{};
    int cursor_column_ = 0, cursor_row_ = 0;
    std::vector<uint8_t> pixels_;
    std::array<uint8_t, 16> palette_ = kDefaultPalette;
    std::array<uint32_t, 16> colours_{};  // what rgb_colours gives, kept at hand for every dot
    std::array<Rgb6, 256> dac_{};
    uint64_t generation_ = 0;
    std::array<uint64_t, kHeight> row_generation_{};
    std::vector<PaintedDot>* dots_ = nullptr;
    const int64_t* dots_now_ = nullptr;
    DotArea dots_area_;
};

}  // namespace pc
