#include "station/skimmer/signal_finder.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Bins about 4 Hz wide whatever the rate, as the waterfall's: a carrier is
// a line a bin or two wide, a Hell signal a band of sixty or more.
constexpr double kBinHz = 4.0;
// Eight spectra a transform's length: about 30 a second, so that the
// average follows the audio closely and a signal is seen soon after it
// starts.
constexpr size_t kSpectraPerLength = 8;
// The average behind each decision: a second, some 17 columns of text, so
// that the keying's sidebands have filled in and a space between words
// does not lose the signal.
constexpr double kAverageSeconds = 1.0;
// The floor is the level that this share of the bins lie below, from
// kFloorLowHz to kFloorHighHz: the noise between signals even when they
// fill most of the band.
constexpr double kFloorShare = 0.1;
constexpr double kFloorLowHz = 100, kFloorHighHz = 3500;
// The bins within this factor of the last floor, either way, are those the
// next is looked for among first.
constexpr double kFloorNear = 0.8;
// A line is the strongest bin this far either side.
constexpr double kLineReachHz = 30;
// The line stands this far over the floor at least.
constexpr double kLineDb = 8;
// The sidebands looked at: from this far from the line to that far, where
// a Hell signal's keying puts most of its power and a CW signal's very
// little.
constexpr double kSideNearHz = 40, kSideFarHz = 120;
// Each sideband's average stands this far over the floor...
constexpr double kSideDb = 3;
// ... and the weaker of the two within this far of the line: a hard-keyed
// Hell signal's are 12 to 17 dB under it, a CW signal's (20 to 40 words a
// minute) 25 dB or more (near the floor, a fast weak one's still 21 dB),
// and a steady carrier has none but the window's leakage.
constexpr double kSpreadDb = 19;
// The line stands this far over the stronger sideband: a Hell signal's
// carrier is 11 to 17 dB over its own keying, while the keying's lines
// far out from a strong signal (hard keying spreads some of its power over
// a kilohertz) come within 8 dB of what surrounds them.
constexpr double kLineOverSidesDb = 9.5;
// The two sidebands within this much of each other: the keying's are
// alike, while a bin on the skirt of a stronger signal has one side far
// over the other.
constexpr double kLopsidedDb = 6;
// Added to every bin so that digital silence has a level.
constexpr double kSilencePower = 1e-12;

double db(double ratio) { return 10 * std::log10(ratio); }

}  // namespace

SignalFinder::SignalFinder(int rate_hz, SignalFinderSettings settings)
    : rate_(rate_hz), settings_(settings), spectrum_(rate_hz, kBinHz) {
    size_ = spectrum_.size();
    hop_ = size_ / kSpectraPerLength;
    bin_hz_ = spectrum_.bin_hz();
    keep_ = std::exp(-double(hop_) / rate_hz / kAverageSeconds);
    average_.assign(size_ / 2, kSilencePower);
}

SignalFinder::~SignalFinder() = default;

void SignalFinder::feed(const float* samples, size_t n) {
    while (n > 0) {
        const size_t wanted = size_ - (pending_.size() - first_);
        const size_t take = std::min(wanted, n);
        pending_.insert(pending_.end(), samples, samples + take);
        samples += take;
        n -= take;
        fed_ += take;
        if (pending_.size() - first_ == size_) {
            analyse();
            // The next frame starts a hop on; the samples before it go once
            // they fill as many frames again, not at every spectrum.
            first_ += hop_;
            if (first_ >= kFramesKept * size_) {
                pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(first_));
                first_ = 0;
            }
        }
    }
}

void SignalFinder::analyse() {
    const std::complex<float>* spectrum = spectrum_.transform(pending_.data() + first_);
    // The weights in locals: the average's stores could be stores to the
    // members, which were read again at every bin.
    const double keep = keep_, take = 1 - keep_;
    double* average = average_.data();
    for (size_t b = 0, bins = size_ / 2; b < bins; ++b)
        average[b] = average[b] * keep + (std::norm(spectrum[b]) + kSilencePower) * take;
    ++spectra_;

    const size_t lo = size_t(kFloorLowHz / bin_hz_);
    const size_t hi = std::min(size_ / 2, size_t(kFloorHighHz / bin_hz_));
    // The floor moves little from one spectrum to the next: the bins near
    // the last one are enough to find the new one among, when it is there
    // (as many of the rest below them as its rank says), else all of them.
    const size_t rank = size_t(double(hi - lo) * kFloorShare);
    const double near_low = floor_ * kFloorNear, near_high = floor_ / kFloorNear;
    size_t below = 0;
    sorted_.clear();
    for (size_t b = lo; b < hi; ++b) {
        const double v = average_[b];
        if (v < near_low)
            ++below;
        else if (v <= near_high)
            sorted_.push_back(v);
    }
    if (rank < below || rank >= below + sorted_.size()) {
        sorted_.assign(average_.begin() + std::ptrdiff_t(lo), average_.begin() + std::ptrdiff_t(hi));
        below = 0;
    }
    const auto at = sorted_.begin() + std::ptrdiff_t(rank - below);
    std::nth_element(sorted_.begin(), at, sorted_.end());
    floor_ = *at;

    // Not before the average has taken in most of a second.
    if (double(spectra_ * hop_) < 0.5 * kAverageSeconds * rate_) return;
    follow(candidates());
}

SignalFinder::Shape SignalFinder::shape_of(size_t bin) const {
    auto side = [&](double from_hz, double to_hz) {
        const long a = long(std::lround(from_hz / bin_hz_)), z = long(std::lround(to_hz / bin_hz_));
        double sum = 0;
        long count = 0;
        for (long b = std::max(0L, a); b <= std::min(long(average_.size()) - 1, z); ++b, ++count) sum += average_[size_t(b)];
        return count ? db(sum / double(count) / floor_) : -100.0;
    };
    const double f = double(bin) * bin_hz_;
    return {db(average_[bin] / floor_), side(f - kSideFarHz, f - kSideNearHz), side(f + kSideNearHz, f + kSideFarHz)};
}

SignalFinder::Shape SignalFinder::shape_at(double tone_hz) const {
    const size_t bin = std::min(average_.size() - 1, size_t(std::lround(tone_hz / bin_hz_)));
    return shape_of(bin);
}

double SignalFinder::tone_of(size_t b) const {
    // The line between bins, from the parabola through its neighbours.
    const double a = std::log(average_[b - 1]), c = std::log(average_[b]), d = std::log(average_[b + 1]);
    const double offset = (a - 2 * c + d) < 0 ? 0.5 * (a - d) / (a - 2 * c + d) : 0;
    return (double(b) + std::clamp(offset, -0.5, 0.5)) * bin_hz_;
}

std::vector<SignalFinder::Candidate> SignalFinder::candidates() const {
    const long reach = std::max(1L, long(std::lround(kLineReachHz / bin_hz_)));
    const long lo = std::max(1L, long(std::ceil(settings_.low_hz / bin_hz_)));
    const long hi = std::min(long(average_.size()) - 2, long(std::floor(settings_.high_hz / bin_hz_)));
    // The line's level compared as a power: most bins are under it, and
    // a logarithm a bin was most of the finder's time.
    const double line_power = floor_ * std::pow(10.0, kLineDb / 10);
    std::vector<Candidate> found;
    const long last = long(average_.size()) - 1;
    for (long b = lo; b <= hi;) {
        const double p = average_[size_t(b)];
        if (p < line_power) {
            ++b;
            continue;
        }
        // A line is the strongest bin of those within reach, the first of
        // equals. A stronger one to the right is within reach of every
        // bin before it, none of them stronger than this one: the look
        // goes on from it. Without one, the next reach bins have this one
        // to their left, no weaker than they are: none of them is a line.
        long k = b + 1;
        const long right = std::min(last, b + reach);
        while (k <= right && average_[size_t(k)] <= p) ++k;
        if (k <= right) {
            b = k;
            continue;
        }
        bool strongest = true;
        for (long j = std::max(0L, b - reach); j < b && strongest; ++j) strongest = average_[size_t(j)] < p;
        const long line = b;
        b += reach + 1;
        if (!strongest) continue;
        const Shape s = shape_of(size_t(line));
        const double weaker = std::min(s.lower_db, s.upper_db);
        if (weaker < kSideDb || s.line_db - weaker > kSpreadDb || std::abs(s.lower_db - s.upper_db) > kLopsidedDb ||
            s.line_db - std::max(s.lower_db, s.upper_db) < kLineOverSidesDb)
            continue;
        found.push_back({tone_of(size_t(line)), s.line_db});
    }
    // The strongest of those closer than a signal's width.
    std::sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) { return x.level_db > y.level_db; });
    std::vector<Candidate> kept;
    for (const Candidate& c : found) {
        bool near = false;
        for (const Candidate& k : kept) near = near || std::abs(k.tone_hz - c.tone_hz) < settings_.merge_hz;
        if (!near) kept.push_back(c);
    }
    return kept;
}

void SignalFinder::follow(const std::vector<Candidate>& found) {
    const double now = time_s();
    std::vector<bool> taken(tracks_.size(), false);
    for (const Candidate& c : found) {
        // The signal it is: the nearest within half a width (a track drifts
        // far less between spectra), else a new one unless it is within a
        // width of one already there.
        long best = -1;
        double best_distance = settings_.merge_hz / 2;
        bool crowded = false;
        for (size_t t = 0; t < tracks_.size(); ++t) {
            const double d = std::abs(tracks_[t].signal.tone_hz - c.tone_hz);
            if (d < settings_.merge_hz) crowded = true;
            if (!taken[t] && d < best_distance) {
                best_distance = d;
                best = long(t);
            }
        }
        if (best < 0) {
            if (crowded) continue;
            Track t;
            t.signal = {0, c.tone_hz, now, now, c.level_db};
            t.frames_seen = 1;
            tracks_.push_back(t);
            taken.push_back(true);
            continue;
        }
        Track& t = tracks_[size_t(best)];
        taken[size_t(best)] = true;
        t.signal.tone_hz = c.tone_hz;
        t.signal.level_db = c.level_db;
        t.signal.seen_s = now;
        ++t.frames_seen;
        if (t.confirmed && std::abs(t.signal.tone_hz - t.said_tone_hz) > kMovedHz) {
            t.said_tone_hz = t.signal.tone_hz;
            if (on_change) on_change(Change::moved, t.signal);
        }
    }
    const double spectra_a_second = double(rate_) / double(hop_);
    for (size_t i = 0; i < tracks_.size();) {
        Track& t = tracks_[i];
        const double missing = now - t.signal.seen_s;
        if (!t.confirmed) {
            // Seen in nearly every spectrum for confirm_s, or dropped.
            if (missing > 0.25 * settings_.confirm_s) {
                tracks_.erase(tracks_.begin() + std::ptrdiff_t(i));
                continue;
            }
            if (double(t.frames_seen) >= settings_.confirm_s * spectra_a_second) {
                t.confirmed = true;
                t.signal.id = next_id_++;
                t.said_tone_hz = t.signal.tone_hz;
                if (on_change) on_change(Change::appeared, t.signal);
            }
        } else if (missing > settings_.hold_s) {
            const FoundSignal gone = t.signal;
            tracks_.erase(tracks_.begin() + std::ptrdiff_t(i));
            if (on_change) on_change(Change::gone, gone);
            continue;
        }
        ++i;
    }
    // Two signals drifted within a width of each other: the younger goes.
    for (size_t i = 0; i < tracks_.size(); ++i)
        for (size_t j = i + 1; j < tracks_.size();) {
            if (std::abs(tracks_[i].signal.tone_hz - tracks_[j].signal.tone_hz) >= settings_.merge_hz) {
                ++j;
                continue;
            }
            const size_t younger = tracks_[j].signal.since_s >= tracks_[i].signal.since_s ? j : i;
            const Track gone = tracks_[younger];
            tracks_.erase(tracks_.begin() + std::ptrdiff_t(younger));
            if (gone.confirmed && on_change) on_change(Change::gone, gone.signal);
            if (younger == i) {
                j = i + 1;
                continue;
            }
        }
}

std::vector<FoundSignal> SignalFinder::signals() const {
    std::vector<FoundSignal> out;
    for (const Track& t : tracks_)
        if (t.confirmed) out.push_back(t.signal);
    std::sort(out.begin(), out.end(), [](const FoundSignal& a, const FoundSignal& b) { return a.tone_hz < b.tone_hz; });
    return out;
}

}  // namespace host
