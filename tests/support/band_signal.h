#pragma once
// A band of several signals at once, as a radio's audio: Hell signals keyed
// as the program's transmitter keys them (its glyphs, 245 half-pixels a
// second) at any tone, strength and clock error, each starting and ending
// where asked; steady carriers; CW; and noise. Strengths are said as the
// key-down signal's power over the noise in 2500 Hz, as on the bands.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/hell_signal.h"

namespace band {

struct Hell {
    double tone_hz;
    double snr_db;
    double ppm = 0;          // the sender's clock this much fast: tone and keying alike
    double start_s = 0;
    double end_s = 1e9;      // it stops here (or at the end of its text)
    std::string text = "CQ CQ DE AB1CD AB1CD PSE K ";  // repeated while it lasts
    double drift_hz_per_s = 0;
};

struct Carrier {
    double tone_hz;
    double snr_db;
};

struct Cw {
    double tone_hz;
    double snr_db;
    double wpm = 20;
    std::string text = "CQ CQ DE AB1CD AB1CD K ";
};

struct Band {
    int rate_hz = 7844;
    double seconds = 10;
    double noise_rms = 100;  // in 16-bit sample units
    uint32_t seed = 1;
    std::vector<Hell> hell;
    std::vector<Carrier> carriers;
    std::vector<Cw> cw;
};

// The amplitude of a tone `snr_db` over the band's noise in 2500 Hz.
inline double amplitude(const Band& b, double snr_db) {
    const double noise_in_2500 = b.noise_rms * b.noise_rms * 2500.0 / (b.rate_hz / 2.0);
    return std::sqrt(2 * noise_in_2500 * std::pow(10.0, snr_db / 10));
}

// Morse: dots and dashes of each character, '/' a space between words.
inline std::string morse_of(char c) {
    static const char* const kLetters[] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",  "....", "..",
                                           ".---", "-.-",  ".-..", "--",   "-.",   "---",  ".--.", "--.-", ".-.",
                                           "...",  "-",    "..-",  "...-", ".--",  "-..-", "-.--", "--.."};
    static const char* const kDigits[] = {"-----", ".----", "..---", "...--", "....-",
                                          ".....", "-....", "--...", "---..", "----."};
    if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
    if (c >= '0' && c <= '9') return kDigits[c - '0'];
    return "";
}

// The CW key, one value a dot time, repeated to fill.
inline std::vector<bool> cw_key(const std::string& text) {
    std::vector<bool> key;
    for (char c : text) {
        if (c == ' ') {
            key.insert(key.end(), 4, false);  // 7 with the gap after the character
            continue;
        }
        for (char e : morse_of(c)) {
            key.insert(key.end(), e == '-' ? 3 : 1, true);
            key.push_back(false);
        }
        key.insert(key.end(), 2, false);
    }
    return key;
}

// The band as 16-bit sample units (floats, not clipped).
inline std::vector<float> make(const Band& b) {
    const size_t n = size_t(b.seconds * b.rate_hz);
    std::vector<float> s(n, 0.0f);
    std::mt19937 random(b.seed);
    std::normal_distribution<double> gauss(0, b.noise_rms);
    for (float& x : s) x = float(gauss(random));
    const double rate = b.rate_hz;
    for (const Hell& h : b.hell) {
        const std::vector<bool> key = hell::keyed_values(h.text);
        const double a = amplitude(b, h.snr_db);
        const double clock = 1 + h.ppm * 1e-6;
        const double values_a_second = 245.0 * clock;
        double phase = 0;
        const size_t from = size_t(std::max(0.0, h.start_s) * rate), to = size_t(std::min(double(n), h.end_s * rate));
        for (size_t i = from; i < to; ++i) {
            const double t = double(i - from) / rate;
            const double tone = (h.tone_hz + h.drift_hz_per_s * t) * clock;
            phase += 2 * M_PI * tone / rate;
            const size_t value = size_t(t * values_a_second) % key.size();
            if (key[value]) s[i] += float(a * std::sin(phase));
        }
    }
    for (const Carrier& c : b.carriers) {
        const double a = amplitude(b, c.snr_db);
        for (size_t i = 0; i < n; ++i) s[i] += float(a * std::sin(2 * M_PI * c.tone_hz * double(i) / rate));
    }
    for (const Cw& c : b.cw) {
        const std::vector<bool> key = cw_key(c.text);
        const double a = amplitude(b, c.snr_db);
        const double dot_s = 1.2 / c.wpm;
        // Edges 5 ms long, as a keyer shapes them.
        const double edge_s = 0.005;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            const double in_dot = std::fmod(t, dot_s);
            const size_t k = size_t(t / dot_s) % key.size();
            double level = key[k] ? 1 : 0;
            if (key[k] && !key[(k + key.size() - 1) % key.size()] && in_dot < edge_s)
                level = 0.5 - 0.5 * std::cos(M_PI * in_dot / edge_s);
            if (key[k] && !key[(k + 1) % key.size()] && dot_s - in_dot < edge_s)
                level = 0.5 - 0.5 * std::cos(M_PI * (dot_s - in_dot) / edge_s);
            s[i] += float(level * a * std::sin(2 * M_PI * c.tone_hz * t));
        }
    }
    return s;
}

}  // namespace band
