#include "station/reader/glyph_bank.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace host {

namespace reader_fonts {
extern const uint8_t Lat15_Fixed14[256 * 14];
extern const uint8_t Lat15_VGA14[256 * 14];
extern const uint8_t Lat15_Terminus14[256 * 14];
}  // namespace reader_fonts

namespace {

// The program's font: 5-bit columns, bit k glyph row k from the bottom,
// in the order of kReadableCharacters.
constexpr uint8_t kOwnFont[44][7] = {
    {0, 31, 17, 17, 17, 31, 0}, {0, 0, 9, 31, 1, 0, 0},     {0, 9, 19, 21, 25, 0, 0},   {0, 17, 21, 21, 31, 0, 0},
    {0, 4, 12, 20, 31, 0, 0},   {0, 29, 21, 21, 21, 18, 0}, {0, 31, 5, 5, 7, 0, 0},     {0, 17, 18, 20, 24, 16, 0},
    {0, 10, 21, 21, 21, 10, 0}, {0, 28, 20, 20, 31, 0, 0},  {0, 7, 12, 20, 12, 7, 0},   {0, 31, 21, 21, 21, 10, 0},
    {0, 14, 17, 17, 17, 17, 0}, {0, 31, 17, 17, 17, 14, 0}, {0, 31, 21, 21, 21, 17, 0}, {0, 31, 20, 20, 20, 16, 0},
    {0, 14, 17, 21, 23, 20, 0}, {0, 31, 4, 4, 4, 31, 0},    {0, 0, 17, 31, 17, 0, 0},   {0, 19, 17, 31, 16, 0, 0},
    {0, 31, 4, 10, 17, 0, 0},   {0, 31, 1, 1, 1, 1, 0},     {0, 31, 8, 4, 8, 31, 0},    {0, 31, 8, 4, 2, 31, 0},
    {0, 14, 17, 17, 17, 14, 0}, {0, 31, 20, 20, 12, 0, 0},  {0, 31, 17, 21, 19, 31, 0}, {0, 31, 20, 22, 29, 0, 0},
    {0, 13, 21, 21, 21, 23, 0}, {0, 16, 16, 31, 16, 16, 0}, {0, 30, 1, 1, 1, 30, 0},    {0, 24, 6, 1, 6, 24, 0},
    {0, 31, 2, 4, 2, 31, 0},    {0, 17, 10, 4, 10, 17, 0},  {0, 16, 8, 7, 8, 16, 0},    {0, 17, 19, 21, 25, 17, 0},
    {0, 0, 3, 3, 0, 0, 0},      {0, 0, 2, 3, 0, 0, 0},      {0, 1, 2, 4, 8, 16, 0},     {0, 8, 16, 23, 20, 8, 0},
    {0, 4, 4, 31, 4, 4, 0},     {0, 4, 4, 4, 4, 4, 0},      {0, 0, 10, 10, 10, 0, 0},   {0, 31, 31, 31, 31, 31, 0},
};

// The glyph's ink and the blank columns around it in its cell; nothing for
// a blank glyph.
bool trim(const std::vector<uint16_t>& cell, Glyph& g) {
    const auto first = std::find_if(cell.begin(), cell.end(), [](uint16_t c) { return c != 0; });
    if (first == cell.end()) return false;
    const auto last = std::find_if(cell.rbegin(), cell.rend(), [](uint16_t c) { return c != 0; }).base();
    g.columns.assign(first, last);
    g.left_bearing = int(first - cell.begin());
    g.right_bearing = int(cell.end() - last);
    for (uint16_t c : g.columns) g.ink += __builtin_popcount(c);
    return true;
}

void add_font(std::vector<Glyph>& bank, int font, const std::vector<std::vector<uint16_t>>& cells) {
    const int middle = blank_band_middle(cells);
    // The reader's column starts after the band's middle and runs to the
    // next: the values sent up to the middle are read with the column
    // before. (Up to the last value: the whole column, read as the next.)
    const uint16_t low = uint16_t((1u << (middle + 1)) - 1);
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::vector<uint16_t>& cell = cells[i];
        std::vector<uint16_t> framed;
        for (long j = -1; j < long(cell.size()); ++j) {
            const uint16_t upper = j >= 0 ? uint16_t(cell[size_t(j)] & ~low) : 0;
            const uint16_t lower = j + 1 < long(cell.size()) ? uint16_t(cell[size_t(j + 1)] & low) : 0;
            framed.push_back(rotate_column(uint16_t(upper | lower), middle));
        }
        Glyph g, sides;
        g.ch = kReadableCharacters[i];
        g.font = font;
        if (!trim(framed, g)) continue;
        // The blank columns either side as the font has them.
        trim(cell, sides);
        g.left_bearing = sides.left_bearing;
        g.right_bearing = sides.right_bearing;
        // The same shape of the same character once is enough.
        const bool known = std::any_of(bank.begin(), bank.end(), [&](const Glyph& k) {
            return k.ch == g.ch && k.columns == g.columns && k.left_bearing == g.left_bearing &&
                   k.right_bearing == g.right_bearing;
        });
        if (!known) bank.push_back(std::move(g));
    }
}

std::vector<Glyph> make_bank() {
    std::vector<Glyph> bank;
    std::vector<std::vector<uint16_t>> own;
    for (char ch : kReadableCharacters) own.push_back(own_font_columns(ch));
    add_font(bank, 0, own);
    int font = 1;
    struct Known {
        const uint8_t* rows;
        bool thin;  // strokes a column wide: known in bold as well
    };
    for (const Known& known : {Known{reader_fonts::Lat15_Fixed14, true}, Known{reader_fonts::Lat15_VGA14, false},
                               Known{reader_fonts::Lat15_Terminus14, true}}) {
        std::vector<std::vector<uint16_t>> cells, bold;
        // The console fonts' tilde is a tilde; the program's is the tune-up
        // block, which no other station sends as text.
        for (char ch : kReadableCharacters) {
            std::vector<uint16_t> cell;
            if (ch != '~') cell = console_glyph_columns(known.rows + 14 * uint8_t(ch), 14, 8);
            cells.push_back(cell);
            // Bold as a font's bold is often made: each column's ink
            // drawn again a column to the right.
            std::vector<uint16_t> b(cell.size() + 1, 0);
            for (size_t i = 0; i < cell.size(); ++i) {
                b[i] |= cell[i];
                b[i + 1] |= cell[i];
            }
            bold.push_back(cell.empty() ? cell : b);
        }
        add_font(bank, font++, cells);
        if (known.thin) add_font(bank, font++, bold);
    }
    return bank;
}

}  // namespace

std::vector<uint16_t> own_font_columns(char ch) {
    const size_t i = kReadableCharacters.find(ch);
    if (i == std::string_view::npos) return std::vector<uint16_t>(7, 0);
    std::vector<uint16_t> out;
    for (uint8_t pattern : kOwnFont[i]) {
        uint16_t column = 0;
        for (int row = 0; row < 5; ++row)
            if ((pattern >> row) & 1) column |= uint16_t(3u << (4 + 2 * row));
        out.push_back(column);
    }
    return out;
}

std::vector<uint16_t> console_glyph_columns(const uint8_t* rows, int height, int width) {
    std::vector<uint16_t> out(size_t(width), 0);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height && y < kColumnValues; ++y)
            if ((rows[y] >> (7 - x)) & 1) out[size_t(x)] |= uint16_t(1u << (height - 1 - y));
    return out;
}

int blank_band_middle(const std::vector<std::vector<uint16_t>>& glyphs) {
    std::array<double, kColumnValues> profile{};
    for (const auto& g : glyphs)
        for (uint16_t c : g)
            for (int r = 0; r < kColumnValues; ++r) profile[size_t(r)] += (c >> r) & 1;
    // A triangle three values either side, round the wrap: the middle of
    // the widest blank band is its lowest point, found between values as
    // the reader finds it in what it hears. The value returned is the last
    // one whose middle comes before it.
    std::array<double, kColumnValues> smooth{};
    int best = 0;
    for (int r = 0; r < kColumnValues; ++r) {
        double s = 0;
        for (int d = -3; d <= 3; ++d) s += (4 - std::abs(d)) * profile[size_t((r + d + kColumnValues) % kColumnValues)];
        smooth[size_t(r)] = s;
        if (s < smooth[size_t(best)]) best = r;
    }
    const double l = smooth[size_t((best + kColumnValues - 1) % kColumnValues)], m = smooth[size_t(best)],
                 r = smooth[size_t((best + 1) % kColumnValues)];
    const double curve = l - 2 * m + r;
    const double offset = curve > 0 ? 0.5 * (l - r) / curve : 0;
    return int(std::floor(best + offset + kColumnValues)) % kColumnValues;
}

uint16_t rotate_column(uint16_t column, int middle) {
    uint16_t out = 0;
    for (int k = 0; k < kColumnValues; ++k)
        if ((column >> ((middle + 1 + k) % kColumnValues)) & 1) out |= uint16_t(1u << k);
    return out;
}

const std::vector<Glyph>& glyph_bank() {
    static const std::vector<Glyph> bank = make_bank();
    return bank;
}

}  // namespace host
