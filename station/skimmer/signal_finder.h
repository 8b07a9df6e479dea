#pragma once
// Finds the Hell signals in the band from its spectra: each one's tone,
// followed as it drifts, from when it appears to a while after it goes.
//
// A Hell signal is a carrier keyed on and off at the half-pixel rate (245
// times a second, columns of 14 at 17.5 a second). Its spectrum, averaged
// over a second, is a line at the tone with the keying's sidebands filling
// a band 250 to 500 Hz wide around it. A steady carrier is the line alone;
// a CW signal, keyed some ten times slower, is the line with sidebands a
// few tens of hertz wide; noise has no line. So a signal is a line that
// stands out of the floor with sidebands on both sides, 40 to 120 Hz from
// it, that stand out too and come near the line's own level.
//
// The spectra are made as the waterfall makes them (a Hann window over a
// quarter of a second, bins about 4 Hz wide), from the audio at whatever
// rate it comes, handed over in blocks of any size.
#include <cstdint>
#include <functional>
#include <vector>

#include "station/tuning/windowed_fft.h"

namespace host {

struct FoundSignal {
    int id = 0;            // one for each signal found, from 1 on
    double tone_hz = 0;    // where its carrier is now
    double since_s = 0;    // the audio's time it was first seen
    double seen_s = 0;     // the audio's time it was last seen
    double level_db = 0;   // its line over the floor
};

struct SignalFinderSettings {
    double low_hz = 300, high_hz = 2700;  // where signals are looked for
    // Signals whose tones are closer than this are one signal: the narrowest
    // Hell signal's width.
    double merge_hz = 240;
    // How long a signal must show before it is said, and how long it may be
    // missing before it is gone.
    double confirm_s = 1.0;
    double hold_s = 15;
};

class SignalFinder {
public:
    enum class Change { appeared, moved, gone };

    SignalFinder(int rate_hz, SignalFinderSettings settings = {});
    ~SignalFinder();
    SignalFinder(const SignalFinder&) = delete;
    SignalFinder& operator=(const SignalFinder&) = delete;

    // The next samples of the audio, any scale.
    void feed(const float* samples, size_t n);

    // Called from feed as the band changes: a signal appeared, its tone
    // moved by more than kMovedHz since last said, or it went.
    static constexpr double kMovedHz = 2;
    std::function<void(Change, const FoundSignal&)> on_change;

    // The signals found now, lowest tone first.
    std::vector<FoundSignal> signals() const;
    // The audio's time so far, in seconds.
    double time_s() const { return double(fed_) / rate_; }
    int rate_hz() const { return rate_; }

    // What one spectrum says at `bin` (for the tests and the benchmark's
    // tuning): the line's level and its sidebands' over the floor, in dB.
    struct Shape {
        double line_db, lower_db, upper_db;
    };
    Shape shape_at(double tone_hz) const;

private:
    struct Track {
        FoundSignal signal;
        double said_tone_hz = 0;
        int frames_seen = 0;
        bool confirmed = false;
    };
    struct Candidate {
        double tone_hz;
        double level_db;
    };

    void analyse();
    std::vector<Candidate> candidates() const;
    Shape shape_of(size_t bin) const;
    double tone_of(size_t bin) const;
    void follow(const std::vector<Candidate>& found);

    const int rate_;
    const SignalFinderSettings settings_;
    size_t size_ = 0, hop_ = 0;
    double bin_hz_ = 0;
    double keep_ = 0;  // the average's weight on its past, each spectrum
    WindowedFft spectrum_;
    // The samples from the frame being filled on, at pending_[first_]; the
    // frames before it are kept for up to kFramesKept lengths.
    static constexpr size_t kFramesKept = 8;
    std::vector<float> pending_;
    size_t first_ = 0;
    std::vector<double> average_;  // power per bin, averaged over about a second
    std::vector<double> sorted_;
    double floor_ = 0;             // the noise between the signals, linear
    uint64_t fed_ = 0;
    uint64_t spectra_ = 0;
    std::vector<Track> tracks_;
    int next_id_ = 1;
};

}  // namespace host
