#include "station/reader/character_reader.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

namespace {

constexpr int kWindowColumns = 20;    // the frame is found over this many columns either side
constexpr size_t kChunk = 128;        // columns settled at each reading
constexpr size_t kLookAhead = 24;     // columns read beyond them, so that a glyph across the edge reads whole
// What a glyph must score over blank columns: about what chance gives the
// best of so many shapes tried at every column,
constexpr float kGlyphCost = 7;
constexpr float kInkCost = 0.3f;      // and for each value of its ink: noise makes a little ink anywhere
constexpr float kPlainInk = 3 * 8;    // a column that holds at least this much ink whichever way it is framed
constexpr float kUnsure = 1.5f;       // the spread of the scores' log-likelihood, for the confidence
constexpr float kReadable = 0.5f;     // less sure than this: '_'
// A glyph read at least this surely teaches the reader its station's shape
// of the character, once it has been heard kLearnAfter times.
constexpr float kLearnSure = 0.95f;
constexpr int kLearnAfter = 4;
// What was heard at most this many values apart is the same shape; at most
// so many shapes are kept.
// (Values heard less clearly than this log-likelihood either way are not
// counted: at a low SNR they are noise as often as not.)
constexpr int kSameShape = 3;
constexpr float kClearValue = 2;
// Once a shape has been heard kLearnAfter times, a value it had the same in
// all but one in kSettledPart of them is settled: what differs there counts
// twice (two characters a few values apart are not one noisy shape).
constexpr int kSettledPart = 4;
// A shape read unsurely more often than not is learned as what it reads as
// only when that character's known glyphs are at most this many values
// further than the nearest character's.
constexpr int kUnsureNear = 1;
// Two shapes heard apart are one character's only if at most this many
// values apart, even a value higher or lower.
constexpr int kAlikeShape = 1;
constexpr size_t kMostShapes = 256;
// A shape is taken for another character than it was read as when it is
// this many values nearer to that one's glyphs, a row drawn twice or left
// out counting kResizeApart; glyphs more than kElasticNear values apart as
// they are are not looked at.
constexpr int kClearlyNearer = 2;
constexpr int kResizeApart = 1;
constexpr int kElasticNear = 10;
// And only to a glyph it is as, but for a row and so many values more.
constexpr int kNearlyKnown = kResizeApart + 2;
// A shape another holds the character of is taken for the nearest other
// character at most this many values further.
constexpr int kMoreApart = 2;
constexpr double kFontWeight = 1;        // a font's penalty: the log of how much less it was read
constexpr double kMostFontPenalty = 4;   // at most
constexpr size_t kReweighEvery = 16;     // characters read between weighings
constexpr double kRemembered = 0.97;     // of the reads before, at each weighing
// The station's fonts: those read surely at least this often (of reads
// remembered), once this many characters were read surely; a character
// read surely less often is tried in every font still.
constexpr double kStationFontReads = 2;
constexpr size_t kKnownAfter = 100;
// One in this many of kUnsureWindow characters read unsurely: the whole
// bank again, until kKnownAgainAfter more are read surely.
constexpr size_t kMostUnsure = 3;
constexpr size_t kUnsureWindow = 64;
constexpr size_t kKnownAgainAfter = 30;
// A rival this many kUnsure below the glyph changes its confidence by less
// than one part in 10^5, and is left out.
constexpr float kNegligible = 12;
constexpr double kFramed = 0.15;       // the least dip of the blank band that says text is there
constexpr double kStillFramed = 0.07;  // and that says it still is
constexpr double kShiftRows[3] = {-1, 0, 1};  // glyphs tried a value lower and higher
constexpr float kNoInk = -30;         // a value's score where no text is framed
constexpr double kLevelRate = 0.01;
constexpr double kFadedInk = 4;    // spreads above the blank: ink, however faded
constexpr double kFadeRate = 0.1;  // a column of faded ink's pull on the ink's level
constexpr double kInkSure = 0.95;  // how often a known glyph's ink is where the sender's is
// However clear the signal, a value says no more than this of ink or blank:
// beyond it, the fonts and the frame differ more than the noise.
constexpr double kMostSure = 8;
constexpr float kInf = std::numeric_limits<float>::infinity();

// A half column's 7 bits in the other order: where its sum is in a table.
uint16_t reversed_bits(unsigned half) {
    uint16_t out = 0;
    for (int b = 0; b < 7; ++b)
        if ((half >> b) & 1) out = uint16_t(out | (1u << (6 - b)));
    return out;
}
// How far apart the same sum made in two orders may come, relative to it.
constexpr float kSumSlack = 1e-5f;

// Of two columns' values of ink in the low half and the high, as 8 * low +
// high, the most in each half.
uint8_t most_halves_of(uint8_t a, uint8_t b) {
    return uint8_t(8 * std::max(a >> 3, b >> 3) + std::max(a & 7, b & 7));
}

// Eight glyphs' sums over w columns, a lane a glyph, each lane summed in
// the order of the columns as one glyph's alone would be: of column i,
// table(column)[index[8 * i + j]] for glyph j.
template <class Column, class Table>
void sum_eight(const Column* const* col, size_t w, const uint8_t* index, Table table, __m128& low, __m128& high) {
    low = high = _mm_setzero_ps();
    for (size_t i = 0; i < w; ++i) {
        const float* m = table(*col[i]);
        const uint8_t* at = index + 8 * i;
        low = _mm_add_ps(low, _mm_setr_ps(m[at[0]], m[at[1]], m[at[2]], m[at[3]]));
        high = _mm_add_ps(high, _mm_setr_ps(m[at[4]], m[at[5]], m[at[6]], m[at[7]]));
    }
}

// Seven values sorted, the greatest first, by a fixed network of 16
// exchanges (a column's half is sorted for every framing of every column).
void sort_best_first(std::array<float, 7>& v) {
    static constexpr int kExchanges[16][2] = {{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6}, {0, 1}, {2, 5},
                                              {3, 4}, {1, 2}, {4, 6}, {2, 3}, {4, 5}, {1, 2}, {3, 4}, {5, 6}};
    for (const auto& [a, b] : kExchanges) {
        const float hi = std::max(v[size_t(a)], v[size_t(b)]), lo = std::min(v[size_t(a)], v[size_t(b)]);
        v[size_t(a)] = hi;
        v[size_t(b)] = lo;
    }
}

}  // namespace

float CharacterReader::cost(const Glyph& g) { return kGlyphCost + kInkCost * float(g.ink); }

CharacterReader::CharacterReader(double steps_per_column) : period_(steps_per_column), bank_(glyph_bank()) {
    lay_out();
    block_groups(true);
}

void CharacterReader::weigh_fonts() {
    // Reads long past count less: a station that gives way to another
    // takes its fonts with it.
    for (double& r : font_reads_) r *= kRemembered;
    for (double& r : character_reads_) r *= kRemembered;
    // A station keeps to its font: the faces it was read in surely so far
    // are preferred, by the log of how much more often the most read one
    // was (the shapes learned from it count as the most read).
    font_penalty_.assign(font_reads_.size(), 0);
    if (!font_reads_.empty()) {
        const double most = *std::max_element(font_reads_.begin(), font_reads_.end());
        for (size_t f = 0; f < font_reads_.size(); ++f)
            font_penalty_[f] = float(std::min(kMostFontPenalty, kFontWeight * std::log((most + 1) / (font_reads_[f] + 1))));
    }
    const float unread = font_reads_.empty() ? 0 : float(std::min(kMostFontPenalty, kFontWeight * std::log(
                                                         *std::max_element(font_reads_.begin(), font_reads_.end()) + 1)));
    // (From the bank's fonts, characters and costs laid out side by side:
    // the bank is thousands of glyphs, and this is done every few reads.)
    penalty_.resize(bank_.size());
    cost_.resize(bank_.size());
    for (size_t g = 0; g < bank_.size(); ++g) {
        const int font = font_[g];
        const float p = font < 0 ? 0 : size_t(font) < font_penalty_.size() ? font_penalty_[size_t(font)] : unread;
        penalty_[g] = p;
        cost_[g] = glyph_cost_[g] + p;
    }
    // The glyphs widest first, and of a width the station's fonts first, in
    // groups of a few: a group of fonts it was not read in costs more as a
    // whole, and is passed over whole.
    widest_first_.clear();
    // Once the station's fonts are known, only theirs (and the shapes
    // learned from it) are tried.
    const bool known = sure_reads_ >= kKnownAfter;
    for (const uint32_t g : shape_order_) {
        const int f = font_[g];
        if (!known || f < 0 || (size_t(f) < font_reads_.size() && font_reads_[size_t(f)] >= kStationFontReads) ||
            character_reads_[size_t(uint8_t(character_[g])) & 127] < kStationFontReads)
            widest_first_.push_back(g);
    }
    // Of a width and a penalty, glyphs of like ink in each column together
    // (the bank's shape order), so that what a group may score is near
    // what each of it may.
    // (The shape order is widest first already: each width's glyphs are
    // sorted by their penalty alone, and only where they are out of order.)
    const auto by_penalty = [&](uint32_t a, uint32_t b) { return penalty_[a] < penalty_[b]; };
    for (auto from = widest_first_.begin(); from != widest_first_.end();) {
        const auto to = std::find_if(from, widest_first_.end(), [&](uint32_t g) { return width_[g] != width_[*from]; });
        if (!std::is_sorted(from, to, by_penalty)) std::stable_sort(from, to, by_penalty);
        from = to;
    }
    // The groups' ink stays while the glyphs in play, their order and their
    // shapes do: then only their costs are found again.
    if (!relaid_ && groups_order_ == widest_first_) {
        for (WidthGroup& group : width_groups_) {
            group.cost = group.penalty = kInf;
            for (size_t k = group.from; k < group.to; ++k) {
                group.cost = std::min(group.cost, cost_[widest_first_[k]]);
                group.penalty = std::min(group.penalty, penalty_[widest_first_[k]]);
            }
        }
        return;
    }
    relaid_ = false;
    groups_order_ = widest_first_;
    width_groups_.clear();
    constexpr size_t kGroup = 8;
    for (size_t k = 0; k < widest_first_.size(); ++k) {
        const uint32_t gi = widest_first_[k];
        const size_t w = width_[gi];
        if (width_groups_.empty() || width_groups_.back().width != w || width_groups_.back().to - width_groups_.back().from >= kGroup)
            width_groups_.push_back({w, k, k, {}, {}, kInf, kInf});
        WidthGroup& group = width_groups_.back();
        group.to = k + 1;
        group.cost = std::min(group.cost, cost_[gi]);
        group.penalty = std::min(group.penalty, penalty_[gi]);
        for (size_t i = 0; i < w && i < group.ink.size(); ++i) {
            group.ink[i] = std::max(group.ink[i], pattern_ink_[pattern_from_[gi] + i]);
            group.halves[i] = most_halves_of(group.halves[i], pattern_halves_[pattern_from_[gi] + i]);
        }
    }
}

void CharacterReader::lay_out() {
    // Every reader starts from the same bank, of thousands of glyphs: it is
    // laid out and ordered once, by the first reader, and the others take
    // a copy.
    struct Layout {
        std::vector<uint32_t> pattern_from;
        std::vector<uint8_t> width;
        std::vector<int16_t> font;
        std::vector<char> character;
        std::vector<float> glyph_cost;
        std::vector<std::array<uint16_t, 2>> pattern;
        std::vector<uint8_t> pattern_ink, pattern_halves;
        std::vector<uint32_t> shape_order;
    };
    static const Layout first = [this] {
        pattern_from_.clear();
        width_.clear();
        font_.clear();
        character_.clear();
        glyph_cost_.clear();
        pattern_.clear();
        pattern_ink_.clear();
        pattern_halves_.clear();
        for (size_t g = 0; g < bank_.size(); ++g) lay_out(g);
        order_shapes();
        return Layout{pattern_from_, width_, font_, character_, glyph_cost_, pattern_, pattern_ink_, pattern_halves_, shape_order_};
    }();
    pattern_from_ = first.pattern_from;
    width_ = first.width;
    font_ = first.font;
    character_ = first.character;
    glyph_cost_ = first.glyph_cost;
    pattern_ = first.pattern;
    pattern_ink_ = first.pattern_ink;
    pattern_halves_ = first.pattern_halves;
    shape_order_ = first.shape_order;
    relaid_ = true;
    weigh_fonts();
}

void CharacterReader::order_shapes() {
    const auto ink_of = [&](uint32_t g) { return pattern_ink_.data() + pattern_from_[g]; };
    shape_order_.resize(bank_.size());
    for (uint32_t g = 0; g < shape_order_.size(); ++g) shape_order_[g] = g;
    std::stable_sort(shape_order_.begin(), shape_order_.end(), [&](uint32_t a, uint32_t b) {
        if (width_[a] != width_[b]) return width_[a] > width_[b];
        return std::lexicographical_compare(ink_of(a), ink_of(a) + width_[a], ink_of(b), ink_of(b) + width_[b]);
    });
}

void CharacterReader::order_shapes(std::vector<uint32_t> changed) {
    // The order is the one of the shapes, and of equal shapes the bank's
    // (a stable sort of the bank's order): each changed glyph taken out and
    // put back where that order has it.
    const auto ink_of = [&](uint32_t g) { return pattern_ink_.data() + pattern_from_[g]; };
    const auto before = [&](uint32_t a, uint32_t b) {
        if (width_[a] != width_[b]) return width_[a] > width_[b];
        if (std::lexicographical_compare(ink_of(a), ink_of(a) + width_[a], ink_of(b), ink_of(b) + width_[b])) return true;
        if (std::lexicographical_compare(ink_of(b), ink_of(b) + width_[b], ink_of(a), ink_of(a) + width_[a])) return false;
        return a < b;
    };
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::erase_if(shape_order_, [&](uint32_t g) { return std::binary_search(changed.begin(), changed.end(), g); });
    for (const uint32_t g : changed) shape_order_.insert(std::lower_bound(shape_order_.begin(), shape_order_.end(), g, before), g);
}

void CharacterReader::lay_out(size_t g) {
    // A glyph laid out again (a learned shape heard more) gets new room at
    // the end: the old is left, as few shapes are learned.
    if (g >= pattern_from_.size()) {
        pattern_from_.resize(g + 1, 0);
        width_.resize(g + 1, 0);
        font_.resize(g + 1, 0);
        character_.resize(g + 1, ' ');
        glyph_cost_.resize(g + 1, 0);
    }
    relaid_ = true;
    pattern_from_[g] = uint32_t(pattern_.size());
    width_[g] = uint8_t(bank_[g].columns.size());
    font_[g] = int16_t(bank_[g].font);
    character_[g] = bank_[g].ch;
    glyph_cost_[g] = cost(bank_[g]);
    for (uint16_t c : bank_[g].columns) {
        pattern_.push_back({reversed_bits(c & 127), uint16_t(128 + reversed_bits(c >> 7))});
        pattern_ink_.push_back(uint8_t(ink_of(c)));
        pattern_halves_.push_back(uint8_t(8 * ink_of(c & 127) + ink_of((c >> 7) & 127)));
    }
}

void CharacterReader::take_profile(size_t column) {
    std::array<float, kBins> p{};
    const double from = double(column) * period_;
    const size_t first = size_t(std::ceil(from)), last = size_t(std::ceil(from + period_));
    for (size_t i = first; i < last; ++i) {
        int bin = int((double(i) - from) * kBins / period_);
        bin = std::clamp(bin, 0, kBins - 1);
        p[size_t(bin)] += envelope_[i - envelope_base_];
    }
    profiles_.push_back(p);
}

bool CharacterReader::extract(size_t n, bool final) {
    // The frame over the columns either side of this one.
    const size_t profiles_end = profile_base_ + profiles_.size();
    const size_t want_to = std::min(n + kWindowColumns + 1, profiles_end);
    if (!final && want_to < n + kWindowColumns + 1) return false;
    while (window_to_ < want_to) {
        const auto& p = profiles_[window_to_ - profile_base_];
        for (int b = 0; b < kBins; ++b) window_[size_t(b)] += p[size_t(b)];
        ++window_to_;
    }
    while (window_from_ + kWindowColumns < n && window_from_ < window_to_) {
        const auto& p = profiles_[window_from_ - profile_base_];
        for (int b = 0; b < kBins; ++b) window_[size_t(b)] -= p[size_t(b)];
        ++window_from_;
    }
    std::array<double, kBins> smooth{};
    double lowest = kInf, mean = 0;
    int at = 0;
    // A triangle 12 bins either side, round the wrap: a box of 13 twice.
    // (Each laid out from 6 bins before its start to 7 after its end.)
    std::array<double, kBins + 13> around{};
    const auto wrap = [&](const std::array<double, kBins>& from) {
        std::copy(from.end() - 6, from.end(), around.begin());
        std::copy(from.begin(), from.end(), around.begin() + 6);
        std::copy(from.begin(), from.begin() + 7, around.begin() + 6 + kBins);
    };
    wrap(window_);
    std::array<double, kBins> box{};
    double run = 0;
    for (int d = 0; d <= 12; ++d) run += around[size_t(d)];
    for (int b = 0; b < kBins; ++b) {
        box[size_t(b)] = run;
        run += around[size_t(b + 13)] - around[size_t(b)];
    }
    wrap(box);
    run = 0;
    for (int d = 0; d <= 12; ++d) run += around[size_t(d)];
    for (int b = 0; b < kBins; ++b) {
        const double s = run;
        run += around[size_t(b + 13)] - around[size_t(b)];
        smooth[size_t(b)] = s;
        mean += s / kBins;
        if (s < lowest) {
            lowest = s;
            at = b;
        }
    }
    // Text is framed once the band dips clearly, and stays framed while it
    // dips at all (weak text fades in and out of a clear dip).
    const bool framed = mean > 0 && (mean - lowest) / mean > (was_framed_ ? kStillFramed : kFramed);
    if (framed) {
        const double l = smooth[size_t((at + kBins - 1) % kBins)], r = smooth[size_t((at + 1) % kBins)];
        const double curve = l - 2 * lowest + r;
        const double offset = curve > 0 ? 0.5 * (l - r) / curve : 0;
        double u = (at + offset + 0.5) * period_ / kBins;
        if (!have_frame_) {
            frame_ = u;
            have_frame_ = true;
        } else {
            u += std::round((frame_ - u) / period_) * period_;
            frame_ = u;
        }
    }
    const double start = double(n) * period_ + frame_;
    if (!final && double(envelope_end_) < start + 2 * period_) return false;
    // The first levels are taken from the text ahead, which may begin
    // only a little before the window's end.
    constexpr int kLevelColumns = 2 * kWindowColumns;
    if (framed && !levels_known_ && !final && double(envelope_end_) < start + kLevelColumns * period_) return false;

    columns_.emplace_back();
    Column& c = columns_.back();
    c.at = start;
    const double row = 4 * period_ / kBins;
    // Where in a value the window sees it whole: of the four steps after
    // the band's middle, the one whose samples are the most unlike their
    // mean (a window across two values sees a blend).
    std::array<std::array<float, kColumnValues>, 4> seen;
    for (int phase = 0; phase < 4; ++phase) {
        double sum = 0, squares = 0;
        for (int k = 0; k < kColumnValues; ++k) {
            seen[size_t(phase)][size_t(k)] = envelope_at(start + (k + (phase + 1) / 4.0) * row);
            const double v = seen[size_t(phase)][size_t(k)];
            sum += v;
            squares += v * v;
        }
        value_phase_[size_t(phase)] = 0.97 * value_phase_[size_t(phase)] + (squares - sum * sum / kColumnValues);
    }
    const int phase = int(std::max_element(value_phase_.begin(), value_phase_.end()) - value_phase_.begin());
    // The framings, a value apart, read the same places of the envelope
    // (the sums of rows are exact), and the middle one those just seen:
    // each place is read once, along[k + s] for value k at framing s.
    static_assert(kShifts == 3 && kShiftRows[0] == -1 && kShiftRows[1] == 0 && kShiftRows[2] == 1);
    std::array<float, kColumnValues + kShifts - 1> along;
    along.front() = envelope_at(start + (0 + (phase + 1) / 4.0 + kShiftRows[0]) * row);
    std::copy(seen[size_t(phase)].begin(), seen[size_t(phase)].end(), along.begin() + 1);
    along.back() = envelope_at(start + (kColumnValues - 1 + (phase + 1) / 4.0 + kShiftRows[2]) * row);
    std::array<std::array<float, kColumnValues>, kShifts> x{};
    for (int s = 0; s < kShifts; ++s)
        for (int k = 0; k < kColumnValues; ++k) x[size_t(s)][size_t(k)] = along[size_t(k + s)];
    // The levels of blank and ink, followed over the columns where text is.
    if (framed) {
        const auto& v = x[kShifts / 2];
        if (!levels_known_) {
            // From the envelope ahead, where the text that framed this
            // column lies (text may follow silence): the blank below the
            // middle, the ink near the top.
            std::vector<float> all;
            for (double p = std::max(double(envelope_base_), start);
                 p < start + kLevelColumns * period_ && p < double(envelope_end_); p += 1)
                all.push_back(envelope_[size_t(p) - envelope_base_]);
            std::sort(all.begin(), all.end());
            if (all.size() > 100) {
                low_ = all[all.size() / 4];
                high_ = all[all.size() * 98 / 100];
                spread_ = std::max(1e-6, double(all[all.size() / 2] - all[all.size() / 10]));
                levels_known_ = true;
            }
        } else {
            // A fading tone: a column whose ink stands clear of the noise
            // but no longer reaches half way to the ink's level brings
            // that level down to it.
            const double peak = *std::max_element(v.begin(), v.end());
            if (peak < 0.5 * (low_ + high_) && peak > low_ + kFadedInk * spread_)
                high_ += kFadeRate * (peak - high_);
            for (float value : v) {
                const double mid = 0.5 * (low_ + high_);
                if (value > mid) {
                    high_ += kLevelRate * (value - high_);
                } else if (value < low_ + kFadedInk * spread_) {
                    // (Faded ink, below the middle, is no blank.)
                    low_ += kLevelRate * (value - low_);
                    const double d = value - low_;
                    spread_ += kLevelRate * (std::sqrt(d * d) * 1.25 - spread_);
                }
            }
        }
    }
    const bool scored = framed && levels_known_ && high_ > low_;
    const double mid = 0.5 * (low_ + high_);
    const double scale = scored ? (high_ - low_) / std::max(spread_ * spread_, 1e-12) : 0;
    std::array<float, kColumnValues + kShifts - 1> likelihood;
    for (size_t j = 0; j < likelihood.size(); ++j) {
        if (!scored) {
            likelihood[j] = kNoInk;
            continue;
        }
        // The log-likelihood of ink over blank, for a glyph that has ink
        // here only most of the time (another font's glyph of the
        // character may not): a blank where ink was expected costs
        // little more than log(1 - kInkSure).
        const double llr = std::clamp((along[j] - mid) * scale, -kMostSure, kMostSure);
        likelihood[j] = float(llr > 0 ? llr + std::log(kInkSure + (1 - kInkSure) * std::exp(-llr))
                                      : std::log(kInkSure * std::exp(llr) + (1 - kInkSure)));
    }
    std::array<std::array<float, kColumnValues>, kShifts> values{};
    for (int s = 0; s < kShifts; ++s) {
        std::array<float, kColumnValues>& y = values[size_t(s)];
        for (int k = 0; k < kColumnValues; ++k) y[size_t(k)] = likelihood[size_t(k + s)];
        // Each pattern's sum, its highest value first: a pattern's lowest
        // value is added last to the sum of the ones above it. The tables
        // are kept by the pattern's bits reversed, so that each value
        // doubles a run of the table.
        Table& t = c.half[size_t(s)];
        t[0] = t[128] = 0;
        for (int r = 0; r < 7; ++r) {
            const size_t run = size_t(1) << r;
            const float lo = y[size_t(6 - r)], hi = y[size_t(13 - r)];
            if (run < 4) {
                for (size_t j = 0; j < run; ++j) {
                    t[run + j] = t[j] + lo;
                    t[128 + run + j] = t[128 + j] + hi;
                }
                continue;
            }
            const __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
            for (size_t j = 0; j < run; j += 4) {
                _mm_storeu_ps(&t[run + j], _mm_add_ps(_mm_loadu_ps(&t[j]), l));
                _mm_storeu_ps(&t[128 + run + j], _mm_add_ps(_mm_loadu_ps(&t[128 + j]), h));
            }
        }
    }
    c.value = values;
    // The most n values of ink can score: the n best of a framing's values;
    // and of l values of ink in the low half and h in the high, the l best
    // of a framing's low values and the h best of its high, a closer bound.
    // (Each half is sorted, best first, and the two merged: the whole in
    // the same order as sorting it whole, so each sum is the same.)
    c.most.fill(-kInf);
    c.most_halves.fill(-kInf);
    for (int s = 0; s < kShifts; ++s) {
        std::array<float, 7> half_sorted[2];
        std::array<float, 8> best[2];
        for (int half = 0; half < 2; ++half) {
            std::array<float, 7>& v = half_sorted[half];
            std::copy_n(values[size_t(s)].begin() + 7 * half, 7, v.begin());
            sort_best_first(v);
            best[half][0] = 0;
            for (int k = 0; k < 7; ++k) best[half][size_t(k + 1)] = best[half][size_t(k)] + v[size_t(k)];
        }
        std::array<float, kColumnValues> v;
        std::merge(half_sorted[0].begin(), half_sorted[0].end(), half_sorted[1].begin(), half_sorted[1].end(), v.begin(),
                   std::greater<float>());
        float sum = 0;
        c.most[0] = 0;
        for (int k = 0; k < kColumnValues; ++k) {
            sum += v[size_t(k)];
            c.most[size_t(k + 1)] = std::max(c.most[size_t(k + 1)], sum);
        }
        // (Four at a time; of equals the one there already stays, as
        // std::max keeps its first.)
        const __m128 high_lo = _mm_loadu_ps(best[1].data()), high_hi = _mm_loadu_ps(best[1].data() + 4);
        for (size_t l = 0; l < 8; ++l) {
            const __m128 low = _mm_set1_ps(best[0][l]);
            float* m = c.most_halves.data() + 8 * l;
            _mm_storeu_ps(m, _mm_max_ps(_mm_add_ps(low, high_lo), _mm_loadu_ps(m)));
            _mm_storeu_ps(m + 4, _mm_max_ps(_mm_add_ps(low, high_hi), _mm_loadu_ps(m + 4)));
        }
    }
    for (size_t l = 0; l < 8; ++l)
        for (size_t h = 0; h < 8; ++h) {
            float most = c.most_halves[8 * l + h];
            if (l > 0) most = std::max(most, c.most_halves_up_to[8 * (l - 1) + h]);
            if (h > 0) most = std::max(most, c.most_halves_up_to[8 * l + h - 1]);
            c.most_halves_up_to[8 * l + h] = most;
        }
    c.most_up_to[0] = c.most[0];
    for (int k = 1; k <= kColumnValues; ++k) c.most_up_to[size_t(k)] = std::max(c.most_up_to[size_t(k - 1)], c.most[size_t(k)]);
    for (int s = 0; s < kShifts; ++s) {
        float ink = 0;
        for (int bit = 0; bit < 7; ++bit)
            ink += std::max(0.0f, values[size_t(s)][size_t(bit)]) + std::max(0.0f, values[size_t(s)][size_t(7 + bit)]);
        c.inked = c.inked || ink > 0;
        c.ink = s == 0 ? ink : std::min(c.ink, ink);
    }
    was_framed_ = framed;
    return true;
}

float CharacterReader::glyph_score(size_t g, size_t first) const {
    const std::array<uint16_t, 2>* p = pattern_.data() + pattern_from_[g];
    float s0 = 0, s1 = 0, s2 = 0;
    for (size_t i = 0; i < width_[g]; ++i) {
        const float* t = column_at_[first + i - columns_base_]->half[0].data();
        const size_t lo = p[i][0], hi = p[i][1];
        s0 += t[lo] + t[hi];
        s1 += t[256 + lo] + t[256 + hi];
        s2 += t[512 + lo] + t[512 + hi];
    }
    return std::max(std::max(s0, s1), s2);
}

void CharacterReader::learn(size_t start, const Glyph& g, bool sure) {
    // The framing the glyph read best at.
    const size_t gi = size_t(&g - bank_.data());
    const std::array<uint16_t, 2>* p = pattern_.data() + pattern_from_[gi];
    std::array<float, kShifts> sum{};
    for (size_t i = 0; i < g.columns.size(); ++i) {
        const Column* c = column_at_[start + i - columns_base_];
        for (int s = 0; s < kShifts; ++s) sum[size_t(s)] += c->half[size_t(s)][p[i][0]] + c->half[size_t(s)][p[i][1]];
    }
    const int shift = int(std::max_element(sum.begin(), sum.end()) - sum.begin());
    // What was heard there, a column either side, each value ink or blank,
    // and which values were heard clearly.
    const size_t w = g.columns.size() + 2;
    if (start < columns_base_ + 1 || start + w - 1 > columns_base_ + columns_.size()) return;
    std::vector<uint16_t> seen(w, 0), clear(w, 0);
    for (size_t i = 0; i < w; ++i) {
        const Column* c = column_at_[start - 1 + i - columns_base_];
        for (int k = 0; k < kColumnValues; ++k) {
            const float v = c->value[size_t(shift)][size_t(k)];
            if (v > 0) seen[i] = uint16_t(seen[i] | (1u << k));
            if (std::abs(v) >= kClearValue) clear[i] = uint16_t(clear[i] | (1u << k));
        }
    }
    // Of the shapes heard so far, the one it is like: a station's font has
    // one shape for a character, but two characters may be read as one.
    Heard* h = nullptr;
    int nearest = kSameShape + 1;
    for (Heard& k : heard_) {
        if (k.cell.size() != w || (!sure && k.read_as != g.ch)) continue;
        int apart = 0;
        for (size_t i = 0; i < w && apart < nearest; ++i) apart += ink_of(uint16_t((k.cell[i] ^ seen[i]) & clear[i]));
        if (k.times >= kLearnAfter)
            for (size_t i = 0; i < w && apart < nearest; ++i) {
                const unsigned differ = unsigned(k.cell[i] ^ seen[i]) & clear[i];
                for (int v = 0; differ >> v; ++v)
                    if ((differ >> v) & 1) {
                        const int ink = k.ink[i * kColumnValues + size_t(v)];
                        if (ink * kSettledPart >= (kSettledPart - 1) * k.times || ink * kSettledPart <= k.times) ++apart;
                    }
            }
        if (apart < nearest) {
            nearest = apart;
            h = &k;
        }
    }
    if (!h) {
        if (heard_.size() >= kMostShapes) return;
        heard_.push_back({});
        h = &heard_.back();
        h->ch = h->read_as = g.ch;
        h->ink.assign(w * kColumnValues, 0);
        h->cell = seen;
    }
    for (size_t i = 0; i < w; ++i)
        for (int k = 0; k < kColumnValues; ++k)
            if ((seen[i] >> k) & 1) ++h->ink[i * kColumnValues + size_t(k)];
    ++h->times;
    if (sure) ++h->sure;
    // The shape the station sends, once heard a few times alike (and again
    // as it is heard more): the values that were ink in most.
    if (h->times < kLearnAfter || (h->times & (h->times - 1)) != 0 || h->times > 64) return;
    std::vector<uint16_t> cell(w, 0);
    for (size_t i = 0; i < w; ++i)
        for (int k = 0; k < kColumnValues; ++k)
            if (2 * h->ink[i * kColumnValues + size_t(k)] > h->times) cell[i] = uint16_t(cell[i] | (1u << k));
    const auto first = std::find_if(cell.begin(), cell.end(), [](uint16_t c) { return c != 0; });
    if (first == cell.end()) return;
    h->cell = cell;
    h->ch = character_of(*h);
    // A shape read unsurely more often than not (its character's glyphs and
    // another's alike score near it) is learned as what it reads as when
    // that is as near as any character's known glyphs, nearly; else only as
    // the character it is taken for because another holds what it reads as.
    if (2 * h->sure < h->times && h->ch == h->read_as) {
        int least = std::numeric_limits<int>::max();
        for (char ch : kReadableCharacters) least = std::min(least, h->apart[size_t(uint8_t(ch))]);
        const int own = h->apart[size_t(uint8_t(h->ch)) & 127];
        if (own == std::numeric_limits<int>::max() || own > least + kUnsureNear) return;
    }
    // Of shapes taken for one character, only the one heard most is
    // learned: the others may be other characters read as it.
    for (const Heard& k : heard_)
        if (&k != h && k.ch == h->ch && k.times > h->times) return;
    const auto last = std::find_if(cell.rbegin(), cell.rend(), [](uint16_t c) { return c != 0; }).base();
    Glyph heard;
    heard.ch = h->ch;
    heard.font = -1;
    heard.columns.assign(first, last);
    for (uint16_t c : heard.columns) heard.ink += ink_of(c);
    heard.left_bearing = g.left_bearing;
    heard.right_bearing = g.right_bearing;
    if (std::any_of(bank_.begin(), bank_.end(), [&](const Glyph& k) {
            return k.ch == heard.ch && k.columns == heard.columns && int(&k - bank_.data()) != h->glyph;
        }))
        return;
    // Into the bank once this reading is over: the glyphs it holds stay.
    if (h->glyph < 0) h->glyph = int(bank_.size() + learned_new_++);
    learned_.push_back({size_t(h->glyph), std::move(heard)});
}

namespace {

// Column c with row `row` drawn twice (the rows above it one higher), or
// left out (the rows above it one lower); `row` < 0: as it is.
unsigned resized(unsigned c, int row, bool taller) {
    if (row < 0) return c;
    if (taller) return ((c & ((2u << row) - 1)) | ((c >> row) << (row + 1))) & 0x3fff;
    return (c & ((1u << row) - 1)) | ((c >> (row + 1)) << row);
}

}  // namespace

char CharacterReader::character_of(Heard& h) {
    const auto first = std::find_if(h.cell.begin(), h.cell.end(), [](uint16_t c) { return c != 0; });
    if (first == h.cell.end()) return h.ch;
    const auto last = std::find_if(h.cell.rbegin(), h.cell.rend(), [](uint16_t c) { return c != 0; }).base();
    const std::vector<uint16_t> ink(first, last);
    unsigned rows = 0;
    for (uint16_t c : ink) rows |= c;
    const int bottom = __builtin_ctz(rows), top = 31 - __builtin_clz(rows);
    // Each character's least distance: values apart, and a value more for
    // a row drawn twice or left out.
    std::array<int, 128> apart;
    apart.fill(std::numeric_limits<int>::max());
    const auto distance = [&](const Glyph& k, int best) {
        for (int shift = -1; shift <= 1; ++shift)
            for (int row = -1; row <= top + 1; ++row)
                for (int taller = 0; taller < (row < 0 ? 1 : 2); ++taller) {
                    if (row >= 0 && row < bottom - 1) continue;
                    int d = row < 0 ? 0 : kResizeApart;
                    for (size_t i = 0; i < ink.size() && d < best; ++i) {
                        unsigned c = k.columns[i];
                        c = shifted(c, shift);
                        d += ink_of(resized(c, row, taller != 0) ^ ink[i]);
                    }
                    best = std::min(best, d);
                }
        return best;
    };
    // The glyphs as wide that come near even as they are, for each
    // character; a shape that is a known glyph of the character it was
    // read as is that character.
    near_.clear();
    for (const Glyph& k : bank_) {
        if (k.font < 0 || k.columns.size() != ink.size()) continue;
        int rigid = 0;
        for (size_t i = 0; i < ink.size() && rigid <= kElasticNear; ++i)
            rigid += ink_of(unsigned(k.columns[i] ^ ink[i]));
        if (rigid == 0 && k.ch == h.ch) {
            h.apart.fill(std::numeric_limits<int>::max());
            h.apart[size_t(uint8_t(h.ch)) & 127] = 0;
            return h.ch;
        }
        if (rigid <= kElasticNear) near_.push_back(&k);
    }
    for (const Glyph* k : near_) {
        int& best = apart[size_t(uint8_t(k->ch)) & 127];
        best = distance(*k, best);
    }
    // And the glyphs a column narrower with one of their columns drawn
    // twice, or a column wider with one left out.
    for (const Glyph& k : bank_) {
        if (k.font < 0 || (k.columns.size() + 1 != ink.size() && k.columns.size() != ink.size() + 1)) continue;
        // (Further than any that can count is not looked at further.)
        int& best = apart[size_t(uint8_t(k.ch)) & 127];
        const int bound = std::min(best, kElasticNear + 2 + kMoreApart);
        const bool narrower = k.columns.size() < ink.size();
        for (size_t j = 0; j < k.columns.size(); ++j)
            for (int shift = -1; shift <= 1; ++shift) {
                int d = kResizeApart;
                for (size_t i = 0; i < ink.size() && d < bound; ++i) {
                    // Column i of the glyph made as wide as the shape.
                    const size_t from = narrower ? (i <= j ? i : i - 1) : (i < j ? i : i + 1);
                    unsigned c = k.columns[from];
                    c = shifted(c, shift);
                    d += ink_of(c ^ ink[i]);
                }
                if (d < bound) best = std::min(best, d);
            }
    }
    const int read = apart[size_t(uint8_t(h.ch)) & 127];
    char best = h.ch;
    int best_apart = read == std::numeric_limits<int>::max() ? read : read - kClearlyNearer + 1;
    for (char ch : kReadableCharacters)
        if (apart[size_t(uint8_t(ch))] < best_apart && apart[size_t(uint8_t(ch))] <= kNearlyKnown) {
            best = ch;
            best_apart = apart[size_t(uint8_t(ch))];
        }
    // A shape heard more often and unlike this one (even a value higher or
    // lower) holds the character: this one is another character read as
    // it, the one it is nearest of those not held so, if any is near.
    const auto unlike = [&](const Heard& k) {
        if (k.cell.size() != h.cell.size()) return true;
        for (int shift = -1; shift <= 1; ++shift) {
            int d = 0;
            for (size_t i = 0; i < h.cell.size(); ++i) {
                const unsigned c = k.cell[i];
                const unsigned moved = shifted(c, shift);
                d += ink_of(moved ^ h.cell[i]);
            }
            if (d <= kAlikeShape) return false;
        }
        return true;
    };
    h.apart = apart;
    // (Of two, the one nearer the character's known glyphs holds it, else
    // the one heard more.)
    const auto held = [&](char ch) {
        const size_t c = size_t(uint8_t(ch)) & 127;
        return std::any_of(heard_.begin(), heard_.end(), [&](const Heard& k) {
            return &k != &h && k.ch == ch && k.times >= kLearnAfter && 2 * k.sure >= k.times &&
                   (k.apart[c] < apart[c] || (k.apart[c] == apart[c] && k.times > h.times)) && unlike(k);
        });
    };
    if (!held(best)) return best;
    // (A shape no known glyph of its character comes near is further than
    // the nearest looked at.)
    const int most = std::min(apart[size_t(uint8_t(best))], kElasticNear + 1) + kMoreApart;
    char other = best;
    int other_apart = most + 1;
    for (char ch : kReadableCharacters)
        if (ch != best && apart[size_t(uint8_t(ch))] < other_apart && !held(ch)) {
            other = ch;
            other_apart = apart[size_t(uint8_t(ch))];
        }
    return other;
}

void CharacterReader::block_groups(bool relaid) {
    // A block's bound is no less than any of its groups', summed in the
    // same order, so that a block passed over holds no group that passes.
    constexpr size_t kBlockGroups = 8;
    const auto join = [](std::vector<GroupBlock>& into, size_t at, const auto& part, size_t most) {
        if (into.empty() || into.back().width != part.width || into.back().to - into.back().from >= most)
            into.push_back({part.width, at, at, {}, {}, kInf, kInf});
        GroupBlock& b = into.back();
        b.to = at + 1;
        b.cost = std::min(b.cost, part.cost);
        b.penalty = std::min(b.penalty, part.penalty);
        for (size_t i = 0; i < part.width && i < b.ink.size(); ++i) {
            b.ink[i] = std::max(b.ink[i], part.ink[i]);
            b.halves[i] = most_halves_of(b.halves[i], part.halves[i]);
        }
    };
    group_blocks_.clear();
    for (size_t q = 0; q < width_groups_.size(); ++q) join(group_blocks_, q, width_groups_[q], kBlockGroups);
    width_blocks_.clear();
    for (size_t b = 0; b < group_blocks_.size(); ++b) join(width_blocks_, b, group_blocks_[b], SIZE_MAX);
    // The runs' ink stays while the glyphs in play and their order do (their
    // costs change with the fonts' weights).
    const bool same = !relaid && runs_order_ == widest_first_;
    if (!same) runs_order_ = widest_first_;
    run_from_.clear();
    group_runs_.clear();
    for (const WidthGroup& group : width_groups_) {
        group_runs_.push_back(uint32_t(run_from_.size()));
        for (size_t k = group.from; k < group.to; k += kGroupGlyphs) run_from_.push_back(uint32_t(k));
    }
    group_runs_.push_back(uint32_t(run_from_.size()));
    if (!same) {
        run_halves_.assign(run_from_.size() * 32 * kGroupGlyphs, 0);
        run_ink_.assign(run_from_.size() * 32 * kGroupGlyphs, 0);
    }
    run_costs_.assign(run_from_.size() * kGroupGlyphs, kInf);
    run_penalties_.assign(run_from_.size() * kGroupGlyphs, kInf);
    for (size_t q = 0; q < width_groups_.size(); ++q) {
        const WidthGroup& group = width_groups_[q];
        for (size_t r = group_runs_[q]; r < group_runs_[q + 1]; ++r)
            for (size_t k = run_from_[r]; k < group.to && k - run_from_[r] < kGroupGlyphs; ++k) {
                const uint32_t gi = widest_first_[k];
                const size_t j = k - run_from_[r];
                run_costs_[r * kGroupGlyphs + j] = cost_[gi];
                run_penalties_[r * kGroupGlyphs + j] = penalty_[gi];
                if (same) continue;
                for (size_t i = 0; i < group.width && i < 32; ++i) {
                    run_halves_[(r * 32 + i) * kGroupGlyphs + j] = pattern_halves_[pattern_from_[gi] + i];
                    run_ink_[(r * 32 + i) * kGroupGlyphs + j] = pattern_ink_[pattern_from_[gi] + i];
                }
            }
    }
}

void CharacterReader::emit_glyph(size_t start, size_t end, const Glyph& g, float best, size_t room_end) {
    const std::vector<Glyph>& bank = bank_;
    const size_t columns_end = columns_base_ + columns_.size();
    // How sure: the glyph against the best of every other character placed
    // a column either way in the room between its neighbours, and against
    // nothing there at all.
    const size_t room_start = had_glyph_ ? std::max(last_end_, columns_base_) : columns_base_;
    std::array<float, 128> other;
    other.fill(-kInf);
    // Each other character's best glyph, of those that could come near
    // enough to this one to count: only those that can beat the best of
    // their character found so far are scored.
    // Each rival less likely by how little its font was read, as the glyph.
    const float held = best - penalty_[size_t(&g - bank.data())];
    const float least = held - kNegligible * kUnsure;
    candidates_.clear();
    for (int d = -1; d <= 1; ++d) {
        const long first = long(start) + d;
        if (first < long(room_start)) continue;
        const Column* const* col = column_at_.data() + (size_t(first) - columns_base_);
        const auto passes = [&](const auto& part) {
            float part_most = 0;
            for (size_t i = 0; i < part.width; ++i) part_most += col[i]->most_up_to[part.ink[i]];
            return part_most - part.penalty >= least;
        };
        for (const GroupBlock& span : width_blocks_) {
            const size_t w = span.width;
            if (size_t(first) + w > std::min(room_end, columns_end)) continue;
            if (!passes(span)) continue;
            for (size_t b = span.from; b < span.to; ++b) {
                const GroupBlock& block = group_blocks_[b];
                if (!passes(block)) continue;
                for (size_t q = block.from; q < block.to; ++q) {
                    const WidthGroup& group = width_groups_[q];
                    if (!passes(group)) continue;
                    // The most its glyphs can score (their ink counted, not
                    // their shape), a few together, each summed column by
                    // column.
                    const __m128 least_v = _mm_set1_ps(least);
                    for (size_t r = group_runs_[q]; r < group_runs_[q + 1]; ++r) {
                        __m128 most_lo, most_hi;
                        sum_eight(col, w, run_ink_.data() + r * 32 * kGroupGlyphs, [](const Column& c) { return c.most.data(); },
                                  most_lo, most_hi);
                        // (Past the run's end a penalty is infinite, and no
                        // bound reaches the least.)
                        const float* penalties = run_penalties_.data() + r * kGroupGlyphs;
                        const __m128 bound_lo = _mm_sub_ps(most_lo, _mm_loadu_ps(penalties));
                        const __m128 bound_hi = _mm_sub_ps(most_hi, _mm_loadu_ps(penalties + 4));
                        unsigned reach = unsigned(_mm_movemask_ps(_mm_cmpge_ps(bound_lo, least_v))) |
                                         unsigned(_mm_movemask_ps(_mm_cmpge_ps(bound_hi, least_v))) << 4;
                        if (reach == 0) continue;
                        alignas(16) float bounds[kGroupGlyphs];
                        _mm_store_ps(bounds, bound_lo);
                        _mm_store_ps(bounds + 4, bound_hi);
                        const size_t k = run_from_[r];
                        for (; reach != 0; reach &= reach - 1) {
                            const size_t j = size_t(__builtin_ctz(reach));
                            if (k + j >= group.to) continue;
                            const uint32_t hi = widest_first_[k + j];
                            if (bank[hi].ch == g.ch) continue;
                            candidates_.push_back({hi, uint32_t(size_t(first) - columns_base_), bounds[j], -kInf});
                        }
                    }
                }
            }
        }
    }
    // (In any order: one passed over could not have been its character's
    // best, and nearly all are scored.)
    for (const Candidate& c : candidates_) {
        float& o = other[size_t(uint8_t(bank[c.glyph].ch)) & 127];
        if (c.bound < o - kSumSlack * (1 + std::abs(o))) continue;
        o = std::max(o, glyph_score(c.glyph, columns_base_ + c.from) - penalty_[c.glyph]);
    }
    double sum = std::exp(double(cost(g) - best) / kUnsure);
    for (float o : other)
        if (o > -kInf) sum += std::exp(double(o - held) / kUnsure);
    const float confidence = float(1 / (1 + sum));
    learn(start, g, confidence >= kLearnSure);
    if (confidence >= kLearnSure) {
        if (g.font >= 0) {
            if (font_reads_.size() <= size_t(g.font)) font_reads_.resize(size_t(g.font) + 1, 0);
            ++font_reads_[size_t(g.font)];
            ++character_reads_[size_t(uint8_t(g.ch)) & 127];
            ++sure_reads_;
        }
    }
    // The fonts' weights follow the reads now and then; many characters
    // read unsurely (another station, or one the station's fonts do not
    // cover) bring the whole bank back until enough are read surely again.
    if (confidence < kReadable) ++unsure_reads_;
    if (++reads_ % kReweighEvery == 0) reweigh_ = true;
    if (reads_ % kUnsureWindow == 0) {
        if (unsure_reads_ * kMostUnsure > kUnsureWindow) sure_reads_ = std::min(sure_reads_, kKnownAfter - kKnownAgainAfter);
        unsure_reads_ = 0;
    }

    if (had_glyph_) {
        // A space is a gap wider than the fonts' own blank columns at the
        // glyphs' sides make, or wider than any font of fixed pitch leaves
        // (a proportional station, which has no side columns).
        const long gap = long(start) - long(last_end_);
        const long extra = std::max(gap - last_bearing_ - g.left_bearing, gap >= 6 ? gap - 2 : 0L);
        int spaces = 0;
        if (extra >= 4) spaces = extra < 11 ? 1 : std::min(3, int(std::lround(double(extra) / 7.5)));
        // A long silence is one gap, not a run of spaces.
        if (extra > 60) spaces = 1;
        const float sure = std::min(1.0f, 0.5f + float(std::abs(double(extra) - 3.5)) / 7);
        for (int i = 0; i < spaces; ++i) out_.push_back({last_end_at_, ' ', sure});
    }
    out_.push_back({columns_[start - columns_base_].at, confidence >= kReadable ? g.ch : '_', confidence});
    had_glyph_ = true;
    last_end_ = end;
    last_end_at_ = columns_[end - 1 - columns_base_].at + period_;
    last_bearing_ = g.right_bearing;
}

void CharacterReader::read(bool final) {
    const std::vector<Glyph>& bank = bank_;
    const size_t available = columns_base_ + columns_.size();
    for (;;) {
        if (committed_ >= available) break;
        if (!final && available < committed_ + kChunk + kLookAhead) break;
        const size_t start = committed_;
        const size_t end = final ? available : committed_ + kChunk + kLookAhead;
        const size_t n = end - start;
        struct Step {
            float best = -kInf;
            int glyph = -1;  // -1: a blank column
            size_t from = 0;
            float score = 0;
        };
        std::vector<Step> dp(n + 1);
        dp[0].best = 0;
        column_at_.clear();
        for (const Column& c : columns_) column_at_.push_back(&c);
        // Where a glyph may start. Every glyph's first column has ink: none
        // starts where no value looks like ink. Nor right after a column of
        // plain ink: glyphs are parted by a blank column.
        may_start_.assign(n, 0);
        for (size_t a = 0; a < n; ++a)
            may_start_[a] = columns_[start + a - columns_base_].inked &&
                            !(start + a > columns_base_ && columns_[start + a - 1 - columns_base_].ink > kPlainInk);
        // The best chain to each column: a blank column after the best chain
        // to the column before, or a glyph and the blank column that parts
        // it from the next (no station's glyphs of this set touch). Of
        // equals, the glyph starting first, then the bank's first, then the
        // blank. A glyph whose most possible score cannot reach the best
        // found is not scored.
        for (size_t x = 1; x <= n; ++x) {
            candidates_.clear();
            // Sums made in another order differ in their last bits.
            const float blank = dp[x - 1].best;
            const float floor = blank - kSumSlack * (1 + std::abs(blank));
            for (const GroupBlock& span : width_blocks_) {
                const size_t w = span.width;
                if (w + 1 > x) continue;
                const size_t a = x - w - 1;
                if (!may_start_[a]) continue;
                const Column* const* col = column_at_.data() + (start + a - columns_base_);
                const float before = dp[a].best;
                // (A part's bound is no less than any of its glyphs': its
                // values of ink in each half are the most of theirs, and
                // the column's bound there the most of any fewer.)
                const auto passes = [&](const auto& part) {
                    float part_most = 0;
                    for (size_t i = 0; i < w; ++i) part_most += col[i]->most_halves_up_to[part.halves[i]];
                    return !(before + part_most - part.cost < floor);
                };
                if (!passes(span)) continue;
                for (size_t b = span.from; b < span.to; ++b) {
                    const GroupBlock& block = group_blocks_[b];
                    if (!passes(block)) continue;
                    for (size_t q = block.from; q < block.to; ++q) {
                        const WidthGroup& group = width_groups_[q];
                        if (!passes(group)) continue;
                        // The group's glyphs' bounds a few together, each
                        // summed column by column.
                        static_assert(kGroupGlyphs == 8);
                        const __m128 before_v = _mm_set1_ps(before), floor_v = _mm_set1_ps(floor);
                        for (size_t r = group_runs_[q]; r < group_runs_[q + 1]; ++r) {
                            __m128 most_lo, most_hi;
                            sum_eight(col, w, run_halves_.data() + r * 32 * kGroupGlyphs,
                                      [](const Column& c) { return c.most_halves.data(); }, most_lo, most_hi);
                            const float* costs = run_costs_.data() + r * kGroupGlyphs;
                            // (Past the run's end a cost is infinite, and no
                            // bound reaches the floor.)
                            const __m128 bound_lo = _mm_sub_ps(_mm_add_ps(before_v, most_lo), _mm_loadu_ps(costs));
                            const __m128 bound_hi = _mm_sub_ps(_mm_add_ps(before_v, most_hi), _mm_loadu_ps(costs + 4));
                            unsigned reach = unsigned(_mm_movemask_ps(_mm_cmpge_ps(bound_lo, floor_v))) |
                                             unsigned(_mm_movemask_ps(_mm_cmpge_ps(bound_hi, floor_v))) << 4;
                            if (reach == 0) continue;
                            alignas(16) float bounds[kGroupGlyphs];
                            _mm_store_ps(bounds, bound_lo);
                            _mm_store_ps(bounds + 4, bound_hi);
                            const size_t k = run_from_[r];
                            for (; reach != 0; reach &= reach - 1) {
                                const size_t j = size_t(__builtin_ctz(reach));
                                if (k + j < group.to) candidates_.push_back({widest_first_[k + j], uint32_t(a), bounds[j], -kInf});
                            }
                        }
                    }
                }
            }
            // The candidates that could beat the best found are scored, the
            // one that could total the most first, so that few are. (The
            // chain read is the same in any order: the best candidate's
            // bound is no less than its total, which is no less than any
            // best found on the way, so it is always scored; and of equals
            // read_first chooses, whichever came first.)
            float incumbent = blank;
            float beaten = incumbent - kSumSlack * (1 + std::abs(incumbent));  // a bound below this cannot beat it
            const auto score = [&](Candidate& c) {
                c.score = glyph_score(c.glyph, start + c.from);
                const float total = dp[c.from].best + c.score - cost_[c.glyph];
                if (total > incumbent) {
                    incumbent = total;
                    beaten = incumbent - kSumSlack * (1 + std::abs(incumbent));
                }
                if (total > dp[x].best || (total == dp[x].best && read_first(c.glyph, uint32_t(dp[x].glyph))))
                    dp[x] = {total, int(c.glyph), c.from, c.score};
            };
            if (!candidates_.empty()) {
                auto top = std::max_element(candidates_.begin(), candidates_.end(),
                                            [](const Candidate& p, const Candidate& q) { return p.bound < q.bound; });
                if (!(top->bound < beaten)) {
                    score(*top);
                    for (Candidate& c : candidates_)
                        if (&c != &*top && !(c.bound < beaten)) score(c);
                }
            }
            if (dp[x - 1].best > dp[x].best) dp[x] = {dp[x - 1].best, -1, x - 1, 0};
        }
        std::vector<size_t> path;
        for (size_t at = n; at > 0; at = dp[at].from) path.push_back(at);
        std::reverse(path.begin(), path.end());
        const size_t limit = final ? n : kChunk;
        size_t settled = 0;
        for (size_t p = 0; p < path.size(); ++p) {
            const size_t at = path[p];
            if (at > limit) break;
            const Step& st = dp[at];
            if (st.glyph >= 0) {
                // The next glyph's start bounds the room this one had.
                size_t room_end = n;
                for (size_t q = p + 1; q < path.size(); ++q)
                    if (dp[path[q]].glyph >= 0) {
                        room_end = dp[path[q]].from;
                        break;
                    }
                const Glyph& g = bank[size_t(st.glyph)];
                emit_glyph(start + st.from, start + st.from + g.columns.size(), g, st.score, start + room_end);
            }
            settled = at;
        }
        if (settled == 0) settled = 1;
        committed_ = start + settled;
        if (!learned_.empty()) {
            for (auto& [at, glyph] : learned_) {
                if (at >= bank_.size()) bank_.resize(at + 1);
                bank_[at] = std::move(glyph);
            }
            // (Of the new room, what no shape was learned into too.)
            std::vector<uint32_t> changed;
            for (size_t g = shape_order_.size(); g < bank_.size(); ++g) changed.push_back(uint32_t(g));
            for (auto& [at, glyph] : learned_) {
                lay_out(at);
                changed.push_back(uint32_t(at));
            }
            learned_.clear();
            learned_new_ = 0;
            order_shapes(std::move(changed));
            weigh_fonts();
            block_groups(true);
        } else if (reweigh_) {
            weigh_fonts();
            block_groups(false);
        }
        reweigh_ = false;
        if (final && committed_ >= available) break;
    }
    // What is no longer needed: columns before the last settled one (the
    // confidence looks a column back), the envelope and the profiles behind
    // the frame's window.
    while (columns_base_ + 2 < committed_ && !columns_.empty()) {
        columns_.pop_front();
        ++columns_base_;
    }
    if (!columns_.empty()) settled_ = columns_[committed_ - columns_base_ < columns_.size() ? committed_ - columns_base_ : columns_.size() - 1].at;
}

void CharacterReader::feed(const float* envelope, size_t n) {
    envelope_.append(envelope, n);
    envelope_end_ += n;
    while (double(envelope_end_) >= double(profile_base_ + profiles_.size() + 1) * period_ + 1)
        take_profile(profile_base_ + profiles_.size());
    while (extract(next_column_, false)) ++next_column_;
    read(false);
    // The envelope and profiles behind what the next column needs.
    const double keep = double(next_column_) * period_ + frame_ - 8;
    while (!envelope_.empty() && double(envelope_base_) + 1 < keep) {
        envelope_.drop_front();
        ++envelope_base_;
    }
    while (!profiles_.empty() && profile_base_ < window_from_) {
        profiles_.pop_front();
        ++profile_base_;
    }
}

void CharacterReader::finish() {
    while (double(next_column_ + 1) * period_ < double(envelope_end_) && extract(next_column_, true)) ++next_column_;
    read(true);
    finished_ = true;
}

void CharacterReader::let_go(std::vector<ReadCharacter>& out) {
    if (!dropping_) out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
    run_ch_ = 0;
    run_same_ = 0;
    dropping_ = false;
}

void CharacterReader::pass_on(const ReadCharacter& c, std::vector<ReadCharacter>& out) {
    const bool continues =
        run_ch_ != 0 && (c.ch == run_ch_ || c.ch == '_') && c.at - run_last_ <= kRunGap * period_;
    if (continues) {
        run_last_ = c.at;
        if (c.ch == run_ch_ && ++run_same_ >= kPatternRun) dropping_ = true;
        if (dropping_)
            held_.clear();  // what was held of the pattern goes, and what continues it
        else
            held_.push_back(c);
        return;
    }
    let_go(out);
    if (c.ch == ' ' || c.ch == '_') {
        out.push_back(c);
        return;
    }
    held_.push_back(c);
    run_ch_ = c.ch;
    run_last_ = c.at;
    run_same_ = 1;
}

std::vector<ReadCharacter> CharacterReader::take() {
    std::vector<ReadCharacter> out;
    for (const ReadCharacter& c : out_) pass_on(c, out);
    out_.clear();
    // Read past the run with nothing after it: it is over.
    if (finished_ || (run_ch_ != 0 && settled_ > run_last_ + kRunGap * period_)) let_go(out);
    return out;
}

}  // namespace host
