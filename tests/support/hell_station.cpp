#include "support/hell_station.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "station/reader/glyph_bank.h"

namespace hell {

namespace {

constexpr int kRate = 21446;
constexpr double kTone = 21446.0 / 25.0;
constexpr double kValuesPerSecond = 245;

std::vector<uint8_t> gunzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> out;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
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
    const std::vector<uint8_t> psf = gunzip("/usr/share/consolefonts/" + name + ".psf.gz");
    if (psf.size() < 4 || psf[0] != 0x36 || psf[1] != 0x04 || psf[3] != 14)
        throw std::runtime_error(name + " is not a 14-row PSF1 font");
    if (psf.size() < 4 + 256 * 14u) throw std::runtime_error(name + " is cut short");
    StationFont f;
    f.name = name + (proportional ? " proportional" : "");
    for (char ch : host::kReadableCharacters) {
        std::vector<uint16_t> cell = host::console_glyph_columns(&psf[4 + 14 * size_t(uint8_t(ch))], 14, 8);
        if (proportional) {
            while (!cell.empty() && cell.front() == 0) cell.erase(cell.begin());
            while (!cell.empty() && cell.back() == 0) cell.pop_back();
            cell.push_back(0);
        }
        f.glyphs.push_back(cell);
    }
    f.space_columns = proportional ? 5 : 8;
    return f;
}

std::vector<int16_t> station_audio(const StationFont& font, const std::string& text, const Conditions& c) {
    // The values sent, one bit each, 14 a column.
    std::vector<bool> values(size_t(c.late_values), false);
    for (char ch : text) {
        const size_t i = host::kReadableCharacters.find(ch);
        const std::vector<uint16_t> blank(size_t(font.space_columns), 0);
        const std::vector<uint16_t>& cols = i == std::string::npos ? blank : font.glyphs[i];
        for (uint16_t col : cols)
            for (int k = 0; k < 14; ++k) values.push_back((col >> k) & 1);
    }
    const double rate = kRate / (1 + c.ppm * 1e-6);  // samples a second of the sender's time
    const size_t lead = kRate;
    const size_t n = lead + size_t(double(values.size()) / kValuesPerSecond * rate) + kRate;
    std::vector<int16_t> out(n, 0);
    std::mt19937 random(c.seed);
    const double reference = c.noise_reference > 0 ? c.noise_reference : c.amplitude;
    const double noise_power =
        c.snr_db >= 100 ? 0 : (reference * reference / 2) / std::pow(10, c.snr_db / 10) * (kRate / 2.0) / 2500;
    std::normal_distribution<double> noise(0, std::sqrt(noise_power));
    for (size_t s = 0; s < n; ++s) {
        double v = 0;
        if (s >= lead) {
            const double t = double(s - lead) / rate;  // the sender's time
            const size_t value = size_t(t * kValuesPerSecond);
            if (value < values.size() && values[value]) v = c.amplitude * std::sin(2 * std::numbers::pi * kTone * t);
        }
        if (noise_power > 0) v += noise(random);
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
    out.resize(characters);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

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
