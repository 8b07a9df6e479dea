#pragma once
// Hell characters out of the tone's envelope: the envelope is cut into
// columns of 14 values at the column rate, framed so that the blank band
// between the lines of text falls at the column's wrap (a frame that
// follows the slant of a sender's clock), and the columns are read as the
// best chain of known glyphs and blank columns, each glyph tried a little
// higher and lower. Each character comes with how sure the reader is of it;
// one it cannot tell is '_'.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "station/reader/glyph_bank.h"

namespace host {

struct ReadCharacter {
    double at = 0;  // where its first column starts, in envelope steps from the stream's start
    char ch = ' ';
    float confidence = 0;
};

class CharacterReader {
public:
    // `steps_per_column`: envelope steps a Hell column lasts (14 values).
    explicit CharacterReader(double steps_per_column);
    void feed(const float* envelope, size_t n);
    // The stream is over: what is left is read.
    void finish();
    // The characters read since the last take, in order; spaces as ' '.
    std::vector<ReadCharacter> take();
    // Envelope steps before which no more characters will come.
    double settled() const { return held_.empty() ? settled_ : std::min(settled_, held_.front().at); }

private:
    static constexpr int kShifts = 3;
    using Table = std::array<float, 256>;
    struct Column {
        Column() {}  // its tables are all made as it is extracted: none is cleared first
        std::array<Table, kShifts> half;  // [s]: the score of a value pattern's low 7 bits at 0..127, high at 128..255
        double at = 0;
        bool inked = false;  // a value of it more likely ink than blank
        float ink = 0;       // the log-likelihood of its ink, the least of the framings
        // [n]: the most that n values of ink can score here, at any framing
        std::array<float, kColumnValues + 1> most{};
        std::array<float, kColumnValues + 1> most_up_to{};  // [n]: the most of most[0..n]
        // [8 * l + h]: the most that l values of ink in the low half and h
        // in the high can score here, at any framing
        std::array<float, 64> most_halves;
        std::array<float, 64> most_halves_up_to;  // [8 * l + h]: the most of most_halves at l or fewer and h or fewer
        std::array<std::array<float, kColumnValues>, kShifts> value;  // [s][k]: value k's log-likelihood of ink
    };
    void take_profile(size_t column);
    bool extract(size_t column, bool final);
    void read(bool final);
    // Glyph g's score at start `first`, the best of its shifts.
    float glyph_score(size_t g, size_t first) const;
    // What a glyph must score to be read rather than blank columns.
    static float cost(const Glyph& g);
    float envelope_at(double position) const {
        if (position < double(envelope_base_)) return envelope_.empty() ? 0 : envelope_.front();
        const double rel = position - double(envelope_base_);
        const size_t i = size_t(rel);
        if (i + 1 >= envelope_.size()) return envelope_.empty() ? 0 : envelope_.back();
        const float f = float(rel - double(i));
        return envelope_[i] * (1 - f) + envelope_[i + 1] * f;
    }
    // What a glyph costs more for the fonts this station was read in
    // (penalty_, cost_ and the width groups' costs).
    void weigh_fonts();
    // Lays the bank out for scoring.
    void lay_out();
    // Lays out glyph g of the bank.
    void lay_out(size_t g);
    // Orders the bank for weigh_fonts's groups (shape_order_).
    void order_shapes();
    // Puts glyphs laid out again, or new, in their place in shape_order_
    // (as order_shapes would, the others staying as they are).
    void order_shapes(std::vector<uint32_t> changed);
    // Of two glyphs that make equal chains, whether a is read rather than b:
    // the wider (it starts first), then the one of the station's fonts,
    // then the bank's first.
    bool read_first(uint32_t a, uint32_t b) const {
        if (width_[a] != width_[b]) return width_[a] > width_[b];
        if (penalty_[a] != penalty_[b]) return penalty_[a] < penalty_[b];
        return a < b;
    }
    // Notes what was heard where glyph g was read surely, and learns the
    // station's own shape of its character from what was heard alike.
    // (`sure`: it was read surely.)
    void learn(size_t start, const Glyph& g, bool sure);
    void emit_glyph(size_t start, size_t end, const Glyph& g, float score, size_t room_end);

    double period_;                  // steps a column
    // Values taken from the back and dropped from the front, kept together
    // for quick reading (the dropped are let go of now and then).
    struct Window {
        std::vector<float> values;
        size_t head = 0;
        size_t size() const { return values.size() - head; }
        bool empty() const { return size() == 0; }
        float operator[](size_t i) const { return values[head + i]; }
        float front() const { return values[head]; }
        float back() const { return values.back(); }
        void append(const float* v, size_t n) { values.insert(values.end(), v, v + n); }
        void drop_front() {
            if (++head >= 4096 && 2 * head >= values.size()) {
                values.erase(values.begin(), values.begin() + long(head));
                head = 0;
            }
        }
    };
    Window envelope_;                // from envelope_base_
    size_t envelope_base_ = 0;
    size_t envelope_end_ = 0;
    static constexpr int kBins = 56;
    std::deque<std::array<float, kBins>> profiles_;  // column profiles from profile_base_
    size_t profile_base_ = 0;
    std::array<double, kBins> window_{};  // the profile over the frame's window
    size_t window_from_ = 0, window_to_ = 0;
    double frame_ = 0;  // where the blank band's middle lies in a column, unwrapped
    bool have_frame_ = false;
    bool was_framed_ = false;  // the last column extracted was
    std::array<double, 4> value_phase_{};  // how whole each step of a value sees it, lately
    // The levels of blank and ink, and the blank's spread.
    double low_ = 0, high_ = 0, spread_ = 0;
    bool levels_known_ = false;
    std::deque<Column> columns_;  // from columns_base_
    size_t columns_base_ = 0;
    size_t next_column_ = 0;   // to extract
    size_t committed_ = 0;     // columns read to here
    // The last glyph read: where its ink ended, and its font's bearing.
    bool had_glyph_ = false;
    size_t last_end_ = 0;
    double last_end_at_ = 0;
    int last_bearing_ = 0;
    // The bank laid out for scoring: glyph g's columns at pattern_[pattern_from_[g]..],
    // each as the offsets of its two halves in a column's tables.
    std::vector<Glyph> bank_;  // the known glyphs, and the shapes learned from this station
    // A shape heard where characters were read surely (a column wider
    // either side than the glyph read): how often each value was ink, and
    // the character it is taken for.
    struct Heard {
        char ch = ' ';
        std::vector<uint16_t> ink;   // [column * 14 + value]
        std::vector<uint16_t> cell;  // the values heard as ink in most, lately
        int times = 0;
        int sure = 0;       // of them read surely
        char read_as = ' ';  // what it was first read as
        int glyph = -1;  // the bank's glyph learned from it
        // How far from each character's known glyphs, when last learned
        // (character_of).
        std::array<int, 128> apart{};
    };
    std::vector<Heard> heard_;
    // The character a shape heard is most like of the bank's known glyphs,
    // a glyph's row drawn twice or left out as another size of its face
    // would: the character it was read as, unless another is clearly
    // nearer so.
    char character_of(Heard& h);
    std::vector<const Glyph*> near_;  // character_of's glyphs to look at
    std::vector<double> font_reads_;  // [font]: characters read surely in it
    std::vector<float> font_penalty_;
    std::array<double, 128> character_reads_{};  // [ch]: read surely
    size_t sure_reads_ = 0;    // since the whole bank was last brought back
    size_t reads_ = 0, unsure_reads_ = 0;
    bool reweigh_ = false;
    std::vector<std::pair<size_t, Glyph>> learned_;  // learned in this reading: where in the bank, what
    size_t learned_new_ = 0;  // of them, shapes new to the bank
    std::vector<uint32_t> pattern_from_;
    std::vector<uint8_t> width_;
    std::vector<int16_t> font_;     // [g]: bank_[g].font
    std::vector<char> character_;   // [g]: bank_[g].ch
    std::vector<float> glyph_cost_;  // [g]: cost(bank_[g])
    std::vector<float> cost_;
    std::vector<float> penalty_;  // its font's part of cost_
    std::vector<std::array<uint16_t, 2>> pattern_;
    std::vector<uint8_t> pattern_ink_;  // values of ink in each column of pattern_
    std::vector<uint8_t> pattern_halves_;  // and of them in its low half and high, as 8 * low + high
    std::vector<uint32_t> shape_order_;  // the glyphs widest first, of a width by their ink in each column
    std::vector<uint32_t> widest_first_;  // the glyphs, widest first, else in the bank's order
    // A few glyphs of a width together, with what any of them may need:
    // the most ink in each column, the least cost.
    struct WidthGroup {
        size_t width, from, to;  // widest_first_[from..to) are this wide
        std::array<uint8_t, 32> ink{};
        std::array<uint8_t, 32> halves{};  // the most of each half's, as pattern_halves_
        float cost = 0;
        float penalty = 0;  // the least of their fonts' penalties
    };
    std::vector<WidthGroup> width_groups_;
    std::vector<uint32_t> groups_order_;  // widest_first_ when the groups' ink was gathered
    bool relaid_ = true;  // glyphs were laid out since
    // Runs of width groups of a width, a few and then all of the width
    // (width_groups_[from..to), or the blocks' [from..to)), with what any of
    // their glyphs may need: passed over whole where none could be read.
    struct GroupBlock {
        size_t width, from, to;
        std::array<uint8_t, 32> ink{};
        std::array<uint8_t, 32> halves{};
        float cost = 0;
        float penalty = 0;
    };
    std::vector<GroupBlock> group_blocks_, width_blocks_;
    // The width groups' glyphs side by side, kGroupGlyphs at a time, for
    // their bounds together: of the run r of them that begins at
    // widest_first_[run_from_[r]], [(r * 32 + i) * kGroupGlyphs + j] is
    // pattern_halves_ of column i of its glyph j, and [r * kGroupGlyphs + j]
    // that glyph's cost (past the run's end, infinitely much). Group q's
    // runs are group_runs_[q]..group_runs_[q + 1].
    static constexpr size_t kGroupGlyphs = 8;
    std::vector<uint8_t> run_halves_, run_ink_;  // and pattern_ink_, as run_halves_
    std::vector<float> run_costs_, run_penalties_;  // and each glyph's penalty_
    std::vector<uint32_t> run_from_, group_runs_;
    // Makes group_blocks_, width_blocks_ and the runs for the width groups
    // in hand.
    // `relaid`: glyphs were laid out again since the last.
    void block_groups(bool relaid);
    std::vector<uint32_t> runs_order_;  // widest_first_ when the runs' ink was laid out
    struct Candidate {
        uint32_t glyph;
        uint32_t from;
        float bound;  // the most its chain can total
        float score;  // its score, once made
    };
    std::vector<Candidate> candidates_;

    std::vector<uint8_t> may_start_;
    std::vector<const Column*> column_at_;  // [column - columns_base_], for the reading in hand
    std::vector<ReadCharacter> out_;
    double settled_ = 0;
    // The run of one character being read, held back until it is known to
    // be text: a row of dots that some stations send before their text
    // reads as the same character again and again (dots, or a glyph the
    // frame makes of them while it settles), and a run that long is not
    // text. Unsure characters inside the run go with it; a run is
    // characters at most kRunGap columns apart.
    static constexpr size_t kPatternRun = 6;
    static constexpr double kRunGap = 8;
    std::vector<ReadCharacter> held_;
    char run_ch_ = 0;          // the run's character, 0 for none
    double run_last_ = 0;      // where its latest character starts
    size_t run_same_ = 0;      // how many of it
    bool dropping_ = false;    // the run is a pattern: what continues it is left out
    bool finished_ = false;
    void pass_on(const ReadCharacter& c, std::vector<ReadCharacter>& out);
    void let_go(std::vector<ReadCharacter>& out);
};

}  // namespace host
