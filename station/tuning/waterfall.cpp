#include "station/tuning/waterfall.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace host {

namespace {
// Bins about 4 Hz wide whatever the rate: a Hell signal (about 250 Hz wide)
// shows as a band, a carrier as a line.
constexpr double kBinHz = 4.0;
// The average behind peak_hz follows the signal over about half a second.
constexpr double kAverageSeconds = 0.5;
// The floor is the level that this share of a line's columns lie below:
// the noise between the signals even where a strong one's sidebands fill
// most of the band (the median would be theirs, and hide a signal at the
// noise), and low enough in the noise that the noise itself shows as a
// texture above which a signal at its level stands out.
constexpr double kFloorShare = 0.1;
// The floor follows that level slowly, so that a signal coming and going
// does not flicker the background.
constexpr double kFloorFollow = 0.05;
// Around the last line's floor share level, the columns this close are
// sorted for the next line's (floor_share_level).
constexpr double kShareSearchDb = 2;
// The scale's top follows the strongest column: at once when a stronger one
// comes, slowly down when it has gone, so that a signal keyed on and off
// does not pump the colours of everything else.
constexpr double kTopFall = 0.02;
// The strongest signal's own top this far shows white: a strong carrier
// still reaches full scale, and what surrounds it keeps its shades.
constexpr double kWhiteDb = 3;
// Added to every bin's power so that digital silence has a level; far below
// any noise a radio's audio brings, so the noise itself sets the floor.
constexpr double kSilencePower = 1e-12;

// The colour scale in steps fine enough that no two neighbours differ by
// more than a few levels of a channel.
constexpr int kColourSteps = 1024;

// std::lround of a level in [0, 255] without the library's call: the whole
// part and what is left of it are exact, and half rounds up as there.
uint8_t rounded(double level) {
    const int whole = int(level);
    return uint8_t(whole + int(level - whole >= 0.5));
}
}  // namespace

Waterfall::Waterfall(int width, int lines)
    : width_(width),
      lines_(lines),
      picture_(size_t(width) * size_t(lines), colour(0)),
      levels_(size_t(width) * size_t(lines), 0) {
    colours_.resize(kColourSteps + 1);
    for (int i = 0; i <= kColourSteps; ++i) colours_[size_t(i)] = colour(double(i) / kColourSteps);
}

Waterfall::~Waterfall() = default;

void Waterfall::feed(int rate_hz, const float* samples, size_t n) {
    if (rate_hz <= 0) return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (rate_hz != fed_rate_) {
            fed_.clear();
            fed_rate_ = rate_hz;
        }
        fed_.insert(fed_.end(), samples, samples + n);
        const size_t most = size_t(rate_hz);
        if (fed_.size() > most) fed_.erase(fed_.begin(), fed_.end() - std::ptrdiff_t(most));
        fed_since_wake_ += n;
        const size_t line = kLinesAWake * std::max<size_t>(1, size_t(rate_hz * kHistorySeconds / lines_));
        if (fed_since_wake_ >= line) {
            fed_since_wake_ %= line;
            wake = true;
        }
    }
    if (wake && on_fed) on_fed();
}

void Waterfall::restart(int rate_hz) {
    std::lock_guard shared(shared_);
    rate_ = rate_hz;
    spectrum_ = std::make_unique<WindowedFft>(rate_hz, kBinHz);
    size_ = spectrum_->size();
    hop_ = std::max<size_t>(1, size_t(rate_hz * kHistorySeconds / lines_));
    pending_.clear();
    power_.assign(size_ / 2, 0);
    average_.assign(size_ / 2, 0);
    columns_.assign(size_t(width_), 0);
    // The bins each column covers, [first, end): the columns' own, or the
    // nearest bin when the columns are finer than the bins.
    const double bin_hz = double(rate_) / double(size_);
    column_first_bin_.assign(size_t(width_), 0);
    column_end_bin_.assign(size_t(width_), 0);
    for (int x = 0; x < width_; ++x) {
        size_t lo = size_t(column_hz(x) / bin_hz), hi = size_t(column_hz(x + 1) / bin_hz);
        lo = std::min(lo, size_ / 2 - 1);
        hi = std::clamp(hi, lo + 1, size_ / 2);
        column_first_bin_[size_t(x)] = lo;
        column_end_bin_[size_t(x)] = hi;
    }
    floor_known_ = false;
}

bool Waterfall::update() {
    int rate;
    {
        // The two buffers change places: each keeps its room, so that
        // neither thread allocates once both have grown.
        std::lock_guard lock(mutex_);
        taken_.swap(fed_);
        rate = fed_rate_;
    }
    if (taken_.empty()) return false;
    if (rate != rate_) restart(rate);
    pending_.insert(pending_.end(), taken_.begin(), taken_.end());
    taken_.clear();
    bool added = false;
    while (pending_.size() >= size_) {
        analyse(pending_.data());
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(hop_));
        added = true;
    }
    return added;
}

void Waterfall::analyse(const float* frame) {
    const std::complex<float>* spectrum = spectrum_->transform(frame);
    const double per_line = double(hop_) / rate_;
    const double keep = std::exp(-per_line / kAverageSeconds);
    std::unique_lock shared(shared_);
    for (size_t b = 0; b < size_ / 2; ++b) {
        double p = std::norm(spectrum[b]) + kSilencePower;
        power_[b] = p;
        average_[b] = average_[b] * keep + p * (1 - keep);
    }
    heard_ = true;
    shared.unlock();

    // One value a column: the strongest bin it covers, or the nearest bin
    // when the columns are finer than the bins; in decibels only once it
    // is chosen, since the strongest power is the strongest level.
    for (int x = 0; x < width_; ++x) {
        const size_t lo = column_first_bin_[size_t(x)], hi = column_end_bin_[size_t(x)];
        double best = power_[lo];
        for (size_t b = lo + 1; b < hi; ++b) best = std::max(best, power_[b]);
        columns_[size_t(x)] = 10 * std::log10(best);
    }
    const double low = floor_share_level();
    floor_db_ = floor_known_ ? floor_db_ + kFloorFollow * (low - floor_db_) : low;
    const double strongest = *std::max_element(columns_.begin(), columns_.end());
    top_db_ = !floor_known_ || strongest > top_db_ ? strongest : top_db_ + kTopFall * (strongest - top_db_);
    floor_known_ = true;

    shared.lock();
    newest_ = (newest_ + lines_ - 1) % lines_;
    ++lines_made_;
    uint32_t* out = &picture_[size_t(newest_) * size_t(width_)];
    uint8_t* level = &levels_[size_t(newest_) * size_t(width_)];
    // At least kRangeDb, wider for a signal stronger than that.
    const double steps_per_db = kColourSteps / std::max(kRangeDb, top_db_ - kWhiteDb - floor_db_);
    for (int x = 0; x < width_; ++x) {
        // As std::clamp, for the levels a column has (never NaN), without
        // a branch that the noise would send either way.
        const double step =
            std::min(std::max((columns_[size_t(x)] - floor_db_) * steps_per_db, 0.0), double(kColourSteps));
        out[x] = colours_[size_t(step + 0.5)];
        level[x] = rounded(step * 255 / kColourSteps);
    }
}

double Waterfall::floor_share_level() {
    const size_t share = size_t(double(columns_.size()) * kFloorShare);
    if (floor_known_) {
        // The level moves little from line to line: only the columns near
        // the last line's are sorted, when those hold it (as many below
        // them as lie below it), which gives the level a whole sort would.
        const double below = last_share_level_ - kShareSearchDb, above = last_share_level_ + kShareSearchDb;
        sorted_.resize(columns_.size());
        size_t under = 0, near = 0;
        for (double db : columns_) {
            under += db < below;
            sorted_[near] = db;
            near += (db >= below) & (db < above);
        }
        if (under <= share && share < under + near) {
            const auto at = sorted_.begin() + std::ptrdiff_t(share - under);
            std::nth_element(sorted_.begin(), at, sorted_.begin() + std::ptrdiff_t(near));
            return last_share_level_ = *at;
        }
    }
    sorted_ = columns_;
    const auto at = sorted_.begin() + std::ptrdiff_t(share);
    std::nth_element(sorted_.begin(), at, sorted_.end());
    return last_share_level_ = *at;
}

uint64_t Waterfall::rows_since(uint64_t since, std::vector<uint8_t>& levels) const {
    std::lock_guard shared(shared_);
    const uint64_t fresh = std::min<uint64_t>(lines_made_ - std::min(since, lines_made_), uint64_t(lines_));
    for (uint64_t i = fresh; i-- > 0;) {
        const uint8_t* row = &levels_[size_t((newest_ + int(i)) % lines_) * size_t(width_)];
        levels.insert(levels.end(), row, row + width_);
    }
    return lines_made_;
}

const uint32_t* Waterfall::line(int i) const { return &picture_[size_t((newest_ + i) % lines_) * size_t(width_)]; }

double Waterfall::peak_hz(double low_hz, double high_hz) const {
    std::lock_guard shared(shared_);
    if (!heard_ || size_ == 0) return -1;
    const double bin_hz = double(rate_) / double(size_);
    size_t lo = size_t(std::max(1.0, std::ceil(low_hz / bin_hz)));
    size_t hi = std::min(size_ / 2 - 2, size_t(std::floor(high_hz / bin_hz)));
    if (lo > hi) return -1;
    size_t best = lo;
    for (size_t b = lo; b <= hi; ++b)
        if (average_[b] > average_[best]) best = b;
    // Strongest at an end of the range is a slope towards something outside
    // it (or an even floor), not a signal within.
    if (!(average_[best] > average_[best - 1] && average_[best] > average_[best + 1])) return -1;
    // The peak between bins, from the parabola through its neighbours.
    double a = std::log(average_[best - 1]), c = std::log(average_[best]), d = std::log(average_[best + 1]);
    double offset = (a - 2 * c + d) < 0 ? 0.5 * (a - d) / (a - 2 * c + d) : 0;
    return (double(best) + std::clamp(offset, -0.5, 0.5)) * bin_hz;
}

uint32_t Waterfall::colour(double level) {
    struct Stop {
        double at;
        double r, g, b;
    };
    static constexpr Stop kStops[] = {
        {0.00, 0, 0, 48}, {0.35, 0, 40, 200}, {0.70, 255, 230, 0}, {1.00, 255, 255, 255},
    };
    level = std::clamp(level, 0.0, 1.0);
    size_t i = 1;
    while (i + 1 < std::size(kStops) && level > kStops[i].at) ++i;
    const Stop &a = kStops[i - 1], &b = kStops[i];
    double t = (level - a.at) / (b.at - a.at);
    auto mix = [t](double x, double y) { return uint32_t(std::lround(x + (y - x) * t)); };
    return mix(a.r, b.r) << 16 | mix(a.g, b.g) << 8 | mix(a.b, b.b);
}

}  // namespace host
