/*
 * Makes tones, carries them through WAV files in a scratch folder and measures what comes back.
 * Samples from tone go out with write_wav and return through read_wav as 16-bit values, which
 * amplitude_at, rms and peak_frequency then take as a bare pointer and a count. The measuring
 * functions know no channels, so interleaved audio has to be split before it reaches them.
 */
#pragma once
// Helpers for the audio tests: WAV files in a scratch folder and a tone
// detector.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/wav_file.h"

namespace audio_test {

// A fresh folder, removed with its contents.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        // mkdtemp overwrites the X's in place, so the name has to be a writable array.
        char name[] = "/tmp/zavuziza-audio-XXXXXX";
        path = mkdtemp(name);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Writes interleaved 16-bit frames.
inline void write_wav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples,
                      int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    support::write_wav(path, samples, rate, {.channels = channels, .format = format});
}

struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<int16_t> samples;
};

inline Wav read_wav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Wav w{info.samplerate, info.channels, info.format, {}};
    // Frames count once for all channels: 100 stereo frames need 200 samples. A short read shrinks
    // the vector again below, so no zero tail is left.
    w.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got = sf_read_short(f, w.samples.data(), static_cast<sf_count_t>(w.samples.size()));
    w.samples.resize(static_cast<size_t>(got));
    sf_close(f);
    return w;
}

// The cast does not clamp, so `amplitude` must stay within 32767.
inline std::vector<int16_t> tone(double freq, double rate, size_t n, double amplitude, double phase = 0) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate + phase)));
    return s;
}

// The amplitude of the component at `freq` (Goertzel, over whole samples).
template <class T>
double amplitude_at(const T* x, size_t n, double freq, double rate) {
    double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    // A sine of amplitude A sums to a magnitude of A * n / 2 over whole cycles, hence the factor 2
    // / n.
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

template <class T>
double rms(const T* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / static_cast<double>(n));
}

// The frequency of the strongest tone near `guess`, to within `step` Hz.
template <class T>
double peak_frequency(const T* x, size_t n, double rate, double guess, double span, double step) {
    // -1 lies below every amplitude, so the first probe is taken even in silence.
    double best = guess, best_a = -1;
    for (double f = guess - span; f <= guess + span; f += step) {
        double a = amplitude_at(x, n, f, rate);
        if (a > best_a) best_a = a, best = f;
    }
    return best;
}

}  // namespace audio_test
