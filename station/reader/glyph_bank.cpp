#include "station/reader/glyph_bank.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "station/reader/known_faces.h"

namespace host {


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

// Whether two glyphs' columns are the same but for one value, or the same a
// value higher or lower.
bool alike(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    if (a.size() != b.size()) return false;
    int apart = 0;
    bool up = true, down = true;
    for (size_t i = 0; i < a.size() && (apart <= 1 || up || down); ++i) {
        apart += ink_of(uint16_t(a[i] ^ b[i]));
        up = up && uint16_t((a[i] << 1) & 0x3fff) == b[i] && !(a[i] & 0x2000);
        down = down && uint16_t(a[i] >> 1) == b[i] && !(a[i] & 1);
    }
    return apart <= 1 || up || down;
}

// Whether two glyphs are alike, or as wide and no more than a few values
// apart.
bool near(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    if (alike(a, b)) return true;
    if (a.size() != b.size()) return false;
    int apart = 0;
    for (size_t i = 0; i < a.size() && apart <= 3; ++i) apart += ink_of(uint16_t(a[i] ^ b[i]));
    return apart <= 3;
}

// `made`: the font is a variant made of a face (bold, taller, shorter).
// The bank's glyphs by their width and then their ink, for the comparisons
// above: glyphs a value apart, or the same a value higher or lower, differ
// in ink by one at most, and near ones by three, so only those few counts
// of ink need be looked at.
using ByWidth = std::vector<std::vector<std::vector<size_t>>>;
constexpr int kNearInk = 3;

void add_font(std::vector<Glyph>& bank, ByWidth& by_width, int font, const std::vector<std::vector<uint16_t>>& cells,
              bool made) {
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
        // The same shape of the same character once is enough, and a shape
        // the reader would take for one it knows (a value apart, or the
        // same a value higher or lower, as every glyph is tried) adds only
        // work.
        // A made variant that comes near another character's glyph would
        // only make that one less sure.
        const size_t w = g.columns.size();
        if (by_width.size() <= w) by_width.resize(w + 1);
        std::vector<std::vector<size_t>>& by_ink = by_width[w];
        if (by_ink.size() <= size_t(g.ink + kNearInk)) by_ink.resize(size_t(g.ink + kNearInk) + 1);
        bool known = false;
        for (int ink = std::max(0, g.ink - kNearInk); ink <= g.ink + kNearInk && !known; ++ink) {
            // Glyphs of the same character alike are one, at most a value's
            // ink apart.
            const bool same_may_match = std::abs(ink - g.ink) <= 1;
            if (!made && !same_may_match) continue;
            known = std::any_of(by_ink[size_t(ink)].begin(), by_ink[size_t(ink)].end(), [&](size_t i) {
                const Glyph& k = bank[i];
                return k.ch == g.ch ? same_may_match && alike(k.columns, g.columns)
                                    : made && near(k.columns, g.columns);
            });
        }
        if (known) continue;
        by_ink[size_t(g.ink)].push_back(bank.size());
        bank.push_back(std::move(g));
    }
}

// Whether a face draws its strokes a column wide: few of its ink values
// have ink beside them in the next column.
bool thin(const std::vector<std::vector<uint16_t>>& cells) {
    int ink = 0, beside = 0;
    for (const auto& cell : cells)
        for (size_t i = 0; i < cell.size(); ++i) {
            ink += __builtin_popcount(cell[i]);
            if (i + 1 < cell.size()) beside += __builtin_popcount(cell[i] & cell[i + 1]);
        }
    return ink > 0 && beside * 4 < ink;
}

// The row a face is made taller or shorter at: a quarter of its capitals'
// height below their top, clear of their middle bars.
int resize_row(const std::vector<std::vector<uint16_t>>& cells) {
    uint16_t ink = 0;
    for (uint16_t c : cells[kReadableCharacters.find('H')]) ink |= c;
    if (!ink) return 7;
    const int bottom = __builtin_ctz(ink), top = 31 - __builtin_clz(ink);
    return top - (top - bottom + 2) / 4;
}

// Every cell with row `row` drawn twice (the rows above it one higher).
std::vector<std::vector<uint16_t>> taller(std::vector<std::vector<uint16_t>> cells) {
    const int row = resize_row(cells);
    for (auto& cell : cells)
        for (uint16_t& c : cell)
            c = uint16_t(((c & ((1u << (row + 1)) - 1)) | ((unsigned(c) >> row) << (row + 1))) & 0x3fff);
    return cells;
}

// Every cell without row `row` (the rows above it one lower).
std::vector<std::vector<uint16_t>> shorter(std::vector<std::vector<uint16_t>> cells) {
    const int row = resize_row(cells);
    for (auto& cell : cells)
        for (uint16_t& c : cell) c = uint16_t((c & ((1u << row) - 1)) | ((unsigned(c) >> (row + 1)) << row));
    return cells;
}

// Each cell's middle column of ink drawn twice: a face a column wider.
std::vector<std::vector<uint16_t>> wider(std::vector<std::vector<uint16_t>> cells) {
    for (auto& cell : cells) {
        Glyph g;
        if (!trim(cell, g)) continue;
        const size_t middle = size_t(g.left_bearing) + g.columns.size() / 2;
        cell.insert(cell.begin() + long(middle), cell[middle]);
    }
    return cells;
}

// Each cell of four columns of ink or more without its middle one: a face a
// column narrower.
std::vector<std::vector<uint16_t>> narrower(std::vector<std::vector<uint16_t>> cells) {
    for (auto& cell : cells) {
        Glyph g;
        if (!trim(cell, g) || g.columns.size() < 4) continue;
        cell.erase(cell.begin() + long(size_t(g.left_bearing) + g.columns.size() / 2));
    }
    return cells;
}

std::vector<Glyph> make_bank() {
    std::vector<Glyph> bank;
    std::vector<std::vector<uint16_t>> own;
    for (char ch : kReadableCharacters) own.push_back(own_font_columns(ch));
    ByWidth by_width;
    add_font(bank, by_width, 0, own, false);
    int font = 1;
    // The faces first, then what is made of them: a made shape near another
    // character's glyph of a face is left out.
    std::vector<std::vector<std::vector<uint16_t>>> made;
    for (size_t f = 0; f < kKnownFaceCount; ++f) {
        const KnownFace& face = kKnownFaces[f];
        std::vector<std::vector<uint16_t>> cells;
        const uint16_t* at = face.columns;
        for (size_t i = 0; i < kReadableCharacters.size(); ++i) {
            cells.emplace_back(at, at + face.widths[i]);
            at += face.widths[i];
        }
        add_font(bank, by_width, font++, cells, false);
        // The face a row taller and a row shorter: other stations'
        // capitals are a row or two taller or shorter than any known face's.
        const std::vector<std::vector<uint16_t>> sizes[9] = {
            cells,          taller(cells),          shorter(cells),          wider(cells),          narrower(cells),
            wider(taller(cells)), narrower(taller(cells)), wider(shorter(cells)), narrower(shorter(cells))};
        for (int k = 0; k < 9; ++k) {
            const auto& sized = sizes[k];
            if (k > 0) made.push_back(sized);
            if (!thin(sized)) continue;
            // Bold as a font's bold is often made: each column's ink drawn
            // again a column to the right.
            std::vector<std::vector<uint16_t>> bold;
            for (const auto& cell : sized) {
                std::vector<uint16_t> b(cell.empty() ? 0 : cell.size() + 1, 0);
                for (size_t i = 0; i < cell.size(); ++i) {
                    b[i] |= cell[i];
                    b[i + 1] |= cell[i];
                }
                bold.push_back(b);
            }
            made.push_back(bold);
        }
    }
    for (const auto& cells : made) add_font(bank, by_width, font++, cells, true);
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
