#pragma once
// The radio's audio as a waterfall: the spectrum from 0 to 3000 Hz across
// the width, the newest line on top, about two seconds of history. The noise
// floor is dark blue and signals rise through blue and yellow to white; the
// floor is followed as it moves, and the scale reaches up to the strongest
// signal, so no level needs setting: a strong signal shows its shape (its
// keying's sidebands in shades, not white across the band) and one at the
// noise still shows above the floor.
//
// The audio comes in on the program's thread (the input jack, before the
// tone shift); one thread (the window's when there is one, else the web
// server's) turns it into lines. Any number of other readers take each new
// line's levels (rows_since), each at its own pace.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "station/tuning/windowed_fft.h"

namespace host {

class Waterfall {
public:
    static constexpr double kTopHz = 3000;
    static constexpr double kHistorySeconds = 2.0;
    // The colour scale spans at least this much above the noise floor, and
    // up to the strongest signal when that is stronger.
    static constexpr double kRangeDb = 45;

    Waterfall(int width, int lines);
    ~Waterfall();
    Waterfall(const Waterfall&) = delete;
    Waterfall& operator=(const Waterfall&) = delete;

    int width() const { return width_; }
    int lines() const { return lines_; }

    // Any thread: audio at `rate_hz`. At most a second waits for update.
    void feed(int rate_hz, const float* samples, size_t n);
    // Called on the feeding thread (outside the lock) whenever enough audio
    // for kLinesAWake new lines has come since the last call: the window's
    // wake-up (16 a second: smooth enough, and half the draws of one a
    // line). Set before audio comes.
    static constexpr int kLinesAWake = 2;
    std::function<void()> on_fed;

    // The updating thread: turns what was fed into lines. True when a line
    // was added.
    bool update();
    // Line `i` (0 the newest) of `width` dots, 0x00RRGGBB.
    const uint32_t* line(int i) const;
    // Lines made since the start (the updating thread).
    uint64_t lines_made() const { return lines_made_; }
    // Any thread: the lines made after the first `since`, oldest first, as
    // `width` levels each (0 the floor, 255 the top of the scale; the
    // colour of level L is colour(L / 255.0)) appended to `levels` (at most
    // the lines kept); the number of lines made so far.
    uint64_t rows_since(uint64_t since, std::vector<uint8_t>& levels) const;

    double column_hz(double x) const { return x * kTopHz / width_; }
    double column_of(double hz) const { return hz * width_ / kTopHz; }
    // The frequency of the strongest signal within [low_hz, high_hz] of the
    // last half second, or a negative number when nothing has been heard
    // there (no peak inside the range). Any thread.
    double peak_hz(double low_hz, double high_hz) const;

    // The scale's colour at `level` from 0 (the floor) to 1.
    static uint32_t colour(double level);

private:
    void restart(int rate_hz);
    void analyse(const float* frame);
    // The level that kFloorShare of this line's columns lie below.
    double floor_share_level();

    const int width_, lines_;
    std::mutex mutex_;
    // Under the lock.
    std::vector<float> fed_;
    int fed_rate_ = 0;
    size_t fed_since_wake_ = 0;

    // The updating thread; what other readers see of it (the levels, the
    // count of lines, the average and its size) changes under shared_.
    mutable std::mutex shared_;
    int rate_ = 0;
    size_t size_ = 0, hop_ = 0;  // samples a transform, and between lines
    std::vector<float> taken_;  // what update took from fed_, kept empty between calls
    std::vector<float> pending_;
    std::unique_ptr<WindowedFft> spectrum_;
    std::vector<double> power_;      // this line, per bin, linear
    std::vector<double> columns_, sorted_;  // this line, per column, in dB
    std::vector<size_t> column_first_bin_, column_end_bin_;  // the bins of each column
    std::vector<uint32_t> colours_;  // the scale, kColourSteps + 1 colours
    std::vector<double> average_;    // recent power per bin, linear
    double floor_db_ = 0;
    double last_share_level_ = 0;  // floor_share_level's last
    double top_db_ = 0;  // the strongest column, followed
    bool floor_known_ = false;
    std::vector<uint32_t> picture_;  // lines x width, a ring
    std::vector<uint8_t> levels_;    // the same lines' levels, the same ring
    int newest_ = 0;
    uint64_t lines_made_ = 0;
    bool heard_ = false;
};

}  // namespace host
