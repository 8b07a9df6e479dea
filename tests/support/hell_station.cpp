/*
 * Turns text into the sound of a station sending it, and supplies random text and an edit distance
 * for scoring a reading of it. The font loaders list their glyphs in the order of
 * host::kReadableCharacters, and station_audio finds a glyph by a character's place in that same
 * string, so the two must agree. Columns of 14 bits become one flat list of on/off values, which
 * keys a sine; fading, noise and clipping to 16 bits follow for each sample.
 */
#include "support/hell_station.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "station/reader/glyph_bank.h"
#include "support/gunzip.h"
#include "support/pcf_font.h"

namespace hell {

namespace {

constexpr int kRate = 21446;
constexpr double kTone = 21446.0 / 25.0;
// At 14 values a column this makes 17.5 columns a second, so a 7-column character lasts 0.4 s.
constexpr double kValuesPerSecond = 245;

// Glyphs of `height` rows, each a list of columns (bit k the k-th row from
// the bottom), set in 14 rows: the ink of the whole set centred, or where it
// spans more than 14 rows its lowest rows cut off; then fixed pitch as given
// or each glyph trimmed to its ink with one blank column after.
std::vector<std::vector<uint16_t>> set_in_14_rows(std::vector<std::vector<uint32_t>> glyphs, bool proportional) {
    // The rows inked by any glyph are gathered first, so that all glyphs shift by one amount and
    // keep a common baseline.
    uint32_t ink = 0;
    for (const auto& g : glyphs)
        for (uint32_t col : g) ink |= col;
    int lo = 0, hi = 0;
    // Without ink the two searches would find no set bit to stop at.
    if (ink) {
        while (!((ink >> lo) & 1)) ++lo;
        hi = 31;
        while (!((ink >> hi) & 1)) --hi;
    }
    const int span = hi - lo + 1;
    // `drop` is the source row that becomes bit 0. Ink in rows 14 to 25 spans 12, so drop is 14 -
    // 1 = 13 and the ink lands on bits 1 to 12. Ink in rows 10 to 25 spans 16, so drop is 25 - 13
    // = 12 and rows 10 and 11 are lost. A negative drop shifts the ink up.
    const int drop = span <= 14 ? lo - (14 - span) / 2 : hi - 13;
    std::vector<std::vector<uint16_t>> out;
    for (const auto& g : glyphs) {
        std::vector<uint16_t> cell;
        for (uint32_t col : g) cell.push_back(uint16_t((drop >= 0 ? col >> drop : col << -drop) & 0x3fff));
        // A glyph without ink is trimmed away wholly and ends as the single blank column.
        if (proportional) {
            while (!cell.empty() && cell.front() == 0) cell.erase(cell.begin());
            while (!cell.empty() && cell.back() == 0) cell.pop_back();
            cell.push_back(0);
        }
        out.push_back(cell);
    }
    return out;
}

}  // namespace

StationFont own_station_font() {
    StationFont f;
    f.name = "own";
    for (char ch : host::kReadableCharacters) f.glyphs.push_back(host::own_font_columns(ch));
    f.space_columns = 7;
    return f;
}

StationFont console_station_font(const std::string& name, bool proportional) {
    const std::vector<uint8_t> psf = support::gunzip("/usr/share/consolefonts/" + name + ".psf.gz");
    if (psf.size() < 4 || psf[0] != 0x36 || psf[1] != 0x04 || psf[3] < 12 || psf[3] > 16)
        throw std::runtime_error(name + " is not a PSF1 font of 12 to 16 rows");
    const int height = psf[3];
    // Glyphs follow the 4-byte header, one byte a row, and are indexed by character code.
    // Requiring all 256 here keeps each lookup below within the data: 4100 bytes for 16 rows.
    if (psf.size() < 4 + 256 * size_t(height)) throw std::runtime_error(name + " is cut short");
    StationFont f;
    f.name = name + (proportional ? " proportional" : "");
    // A font of exactly 14 rows bypasses set_in_14_rows, so its ink keeps its place in the cell
    // and is not centred.
    if (height == 14) {
        for (char ch : host::kReadableCharacters) {
            std::vector<uint16_t> cell =
                host::console_glyph_columns(&psf[4 + 14 * size_t(uint8_t(ch))], 14, 8);
            if (proportional) {
                while (!cell.empty() && cell.front() == 0) cell.erase(cell.begin());
                while (!cell.empty() && cell.back() == 0) cell.pop_back();
                cell.push_back(0);
            }
            f.glyphs.push_back(cell);
        }
    } else {
        std::vector<std::vector<uint32_t>> glyphs;
        for (char ch : host::kReadableCharacters) {
            const uint8_t* rows = &psf[4 + size_t(height) * uint8_t(ch)];
            std::vector<uint32_t> cell(8, 0);
            // The file has the top row first and the leftmost pixel in bit 7. With 16 rows, y = 15
            // goes to bit 0 and y = 0 to bit 15.
            for (int x = 0; x < 8; ++x)
                for (int y = 0; y < height; ++y)
                    if ((rows[y] >> (7 - x)) & 1) cell[size_t(x)] |= 1u << (height - 1 - y);
            glyphs.push_back(cell);
        }
        f.glyphs = set_in_14_rows(glyphs, proportional);
    }
    f.space_columns = proportional ? 5 : 8;
    return f;
}

StationFont x11_station_font(const std::string& name, bool proportional) {
    const PcfFont pcf = read_pcf_font("/usr/share/fonts/X11/misc/" + name + ".pcf.gz");
    std::vector<std::vector<uint32_t>> glyphs;
    for (char ch : host::kReadableCharacters) {
        const PcfGlyph& g = pcf.glyphs[size_t(uint8_t(ch))];
        // The cell from the origin to the advance, widened to any ink
        // outside it; bit 16 the first row above the baseline.
        const int from = std::min(0, g.left), to = std::max(g.width, g.right);
        std::vector<uint32_t> cell(size_t(std::max(0, to - from)), 0);
        for (size_t r = 0; r < g.rows.size(); ++r)
            for (size_t c = 0; c < g.rows[r].size(); ++c)
                if (g.rows[r][c]) {
                    // The offset of 16 leaves room for descenders in an unsigned word. With an
                    // ascent of 11 the top row lands on bit 26 and the first row below the
                    // baseline on bit 15; set_in_14_rows takes the offset out again.
                    const int y = g.ascent - 1 - int(r) + 16;
                    if (y >= 0 && y < 32) cell[size_t(g.left + int(c) - from)] |= 1u << y;
                }
        glyphs.push_back(cell);
    }
    StationFont f;
    f.name = name + (proportional ? " proportional" : "");
    f.glyphs = set_in_14_rows(glyphs, proportional);
    f.space_columns = proportional ? 5 : std::max(1, pcf.glyphs[' '].width);
    return f;
}

std::vector<int16_t> station_audio(const StationFont& font, const std::string& text, const Conditions& c) {
    // The values sent, one bit each, 14 a column.
    std::vector<bool> values(size_t(c.late_values), false);
    for (int column = 0; column < c.preamble_columns; ++column)
        for (int k = 0; k < 14; ++k) values.push_back(column % 2 == 0 && (k == 6 || k == 7));
    for (char ch : text) {
        const size_t i = host::kReadableCharacters.find(ch);
        const std::vector<uint16_t> blank(size_t(font.space_columns), 0);
        // A character outside the set is sent as a space, not skipped.
        const std::vector<uint16_t>& cols = i == std::string::npos ? blank : font.glyphs[i];
        for (uint16_t col : cols)
            for (int k = 0; k < 14; ++k) values.push_back((col >> k) & 1);
    }
    // A fast clock fits its second into fewer samples: 100 ppm gives about 21443.9. Tone and
    // keying both run on this time, so the pitch rises as the text shortens.
    const double rate = kRate / (1 + c.ppm * 1e-6);  // samples a second of the sender's time
    const size_t lead = kRate;
    const size_t n = lead + size_t(double(values.size()) / kValuesPerSecond * rate) + kRate;
    std::vector<int16_t> out(n, 0);
    std::mt19937 random(c.seed);
    const double reference = c.noise_reference > 0 ? c.noise_reference : c.amplitude;
    // A sine's power is half its amplitude squared. White noise spreads over kRate / 2 = 10723 Hz,
    // so its total is 10723 / 2500 = 4.29 times the part within 2500 Hz. For amplitude 8000 at 0
    // dB the noise has an RMS of about 11716.
    const double noise_power =
        c.snr_db >= 100 ? 0 : (reference * reference / 2) / std::pow(10, c.snr_db / 10) * (kRate / 2.0) / 2500;
    std::normal_distribution<double> noise(0, std::sqrt(noise_power));
    for (size_t s = 0; s < n; ++s) {
        double v = 0;
        if (s >= lead) {
            const double t = double(s - lead) / rate;  // the sender's time
            const size_t value = size_t(t * kValuesPerSecond);
            // The exponent runs from 0 at t = 0 to -fade_db / 20 at half a period: 6 dB takes the
            // gain from 1 down to 0.5 and back.
            const double fade =
                c.fade_db > 0 ? std::pow(10, -c.fade_db / 20 * (1 - std::cos(2 * std::numbers::pi * t / c.fade_period_s)) / 2) : 1;
            // The phase comes from t and not from the start of a value, so the tone stays coherent
            // across gaps. Past the last value only noise is left.
            if (value < values.size() && values[value]) v = fade * c.amplitude * std::sin(2 * std::numbers::pi * kTone * t);
        }
        if (noise_power > 0) v += noise(random);
        // Loud noise can exceed 16 bits, and without the clamp the cast would wrap a peak to the
        // opposite sign.
        out[s] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

std::string random_text(size_t characters, uint32_t seed) {
    const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,/?+-=";
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < characters) {
        if (!out.empty()) out += ' ';
        const int len = 2 + int(random() % 6);
        for (int i = 0; i < len; ++i) out += set[random() % set.size()];
    }
    // The cut can shorten the last word or fall just after a space, which is then removed, so the
    // text may be one character shorter than asked.
    out.resize(characters);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// One row of the distance table is kept and overwritten for each character of `a`; `diag` saves
// the upper left value before it is lost. For "CQ" and "CO" the row goes 0 1 2, then 1 0 1, then 2
// 1 1, and the answer is 1.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace hell
