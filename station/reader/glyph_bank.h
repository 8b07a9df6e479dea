#pragma once
// The character shapes the reader knows: the program's own font and the
// bitmap faces of known_faces (with a bold of each face of thin strokes),
// each glyph as the columns it is sent in (14 values
// a column, the first sent at bit 0: the bottom row), trimmed to its ink,
// for the characters the program sends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Glyph {
    char ch = ' ';
    int font = 0;                   // which font of the bank
    std::vector<uint16_t> columns;  // the ink, left to right; bit k: the k-th value sent
    // Blank columns the font puts before and after the ink in its cell.
    int left_bearing = 0, right_bearing = 0;
    int ink = 0;  // values with ink
};

// The characters a Hell station of this program can send, space aside.
constexpr std::string_view kReadableCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,/?+-=~";
constexpr int kColumnValues = 14;

// The values of ink in a column, without a call out of line (the x86-64
// baseline has no instruction for it, and the bank and the reader compare
// millions).
inline int ink_of(uint16_t c) {
    unsigned v = c;
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0f0fu;
    return int((v + (v >> 8)) & 0x1fu);
}

// A column a value lower (shift < 0) or higher (shift > 0), what goes past
// its ends lost.
inline unsigned shifted(unsigned c, int shift) {
    return shift < 0 ? c >> 1 : shift > 0 ? (c << 1) & 0x3fffu : c;
}

// The program's own font as it keys it: 7 columns a character, each column
// 4 blank values and then its 5 rows two values each, bottom first.
std::vector<uint16_t> own_font_columns(char ch);

// A 14-row console font glyph (16 bits wide at most, a row a byte from the
// top) as sent bottom first, all its columns.
std::vector<uint16_t> console_glyph_columns(const uint8_t* rows, int height, int width);

// Every glyph of the bank, its columns turned so that the blank band
// between a font's lines falls at the column's wrap, as the reader frames
// what it hears (see frame_rotation).
const std::vector<Glyph>& glyph_bank();

// Where a font's lines leave their widest blank band: the value (0..13)
// at the middle of it, from the glyphs' mean column profile.
int blank_band_middle(const std::vector<std::vector<uint16_t>>& glyphs);

// Turns a column so that value `middle` becomes the last (13).
uint16_t rotate_column(uint16_t column, int middle);

}  // namespace host
