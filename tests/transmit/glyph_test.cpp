// Column keying, checked on the samples the card's converter played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sbcard/sbcard.h"
#include "transmit/transmit.h"
#include "transmit_rig.h"

using namespace txtest;

namespace {

std::vector<int16_t> send(const std::string& text) { return sent_alone(text); }

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const auto& r : rows) s += r + "\n";
    return s;
}

}  // namespace

// Glyphs as they should look on a receiver that paints columns upwards;
// top row first.
TEST(TransmitGlyphs, CharactersLookAsDrawn) {
    struct Case {
        char c;
        std::vector<std::string> picture;
    } const cases[] = {
        {'1', {"...#...", "..##...", "...#...", "...#...", "..###.."}},  // keys columns 3 to 5 only
        {'L', {".#.....", ".#.....", ".#.....", ".#.....", ".#####."}},
        {'T', {".#####.", "...#...", "...#...", "...#...", "...#..."}},
        {'/', {".....#.", "....#..", "...#...", "..#....", ".#....."}},
        {'~', {".#####.", ".#####.", ".#####.", ".#####.", ".#####."}},
        {' ', blank_rows()},
    };
    std::string text;
    for (const Case& k : cases) text += k.c;
    const std::vector<int16_t> s = send(text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Cell cell = read_cell(s, i * kCharacter);
        EXPECT_EQ(joined(cell.rows), joined(cases[i].picture)) << "character '" << cases[i].c << "'";
        EXPECT_EQ(cell.foot, std::string(14, '.')) << "character '" << cases[i].c << "'";
    }
}

TEST(TransmitGlyphs, SolidBlockIs25KeyedAnd24BlankPixelTimes) {
    const std::vector<int16_t> s = send("~");
    const Cell cell = read_cell(s, 0);
    const std::string all = joined(cell.rows) + cell.foot;
    EXPECT_EQ(std::count(all.begin(), all.end(), '#'), 25);
    EXPECT_EQ(std::count(all.begin(), all.end(), '.'), 24);
    EXPECT_TRUE(std::all_of(s.begin() + kCharacter, s.end(), [](int16_t v) { return v == 0; }));
}

// Every glyph of the set is 7 columns of whole pixel times, each exactly the
// tone table or exactly silence, every column standing on 350 zeros.
TEST(TransmitGlyphs, EveryCharacterIsWholePixelTimesOnABlankFoot) {
    const std::string set(vocab);
    ASSERT_EQ(set.size(), 44u);
    const std::vector<int16_t> s = send(set);
    for (size_t i = 0; i < set.size(); ++i) {
        const Cell cell = read_cell(s, i * kCharacter);
        const std::string all = joined(cell.rows);
        EXPECT_EQ(all.find('?'), std::string::npos) << "character '" << set[i] << "'";
        EXPECT_EQ(cell.foot, std::string(14, '.')) << "character '" << set[i] << "'";
        EXPECT_NE(all.find('#'), std::string::npos) << "character '" << set[i] << "' sends no tone";
        // One blank column on each side of every glyph.
        for (const std::string& row : cell.rows) {
            EXPECT_EQ(row.front(), '.') << "character '" << set[i] << "'";
            EXPECT_EQ(row.back(), '.') << "character '" << set[i] << "'";
        }
    }
    EXPECT_TRUE(std::all_of(s.begin() + set.size() * kCharacter, s.end(), [](int16_t v) { return v == 0; }));
}

TEST(TransmitGlyphs, LowerCaseSendsTheCapitals) {
    const std::vector<int16_t> lower = send("az"), upper = send("AZ");
    ASSERT_GE(lower.size(), size_t(2 * kCharacter));
    EXPECT_TRUE(std::equal(lower.begin(), lower.begin() + 2 * kCharacter, upper.begin()));
    EXPECT_NE(joined(read_cell(lower, 0).rows), joined(blank_rows()));
}

// Characters outside the set take no samples and no time; the space takes a
// full character of silence.
TEST(TransmitGlyphs, CharactersOutsideTheSetAreDropped) {
    Rig rig;
    rig.start_playback();
    hellschsend('E');
    for (char c : std::string("!*(\t\xE9") + char(0)) {
        const pc::Nanos before = rig.m().now();
        const uint16_t queued = bcount, half = boff;
        hellschsend(c);
        EXPECT_EQ(rig.m().now(), before) << "code " << int(uint8_t(c));
        EXPECT_EQ(bcount, queued) << "code " << int(uint8_t(c));
        EXPECT_EQ(boff, half) << "code " << int(uint8_t(c));
    }
    hellschsend(' ');
    hellschsend('E');
    const std::vector<int16_t> s = rig.stop_playback();
    const Cell first = read_cell(s, 0), gap = read_cell(s, kCharacter), second = read_cell(s, 2 * kCharacter);
    EXPECT_EQ(joined(gap.rows), joined(blank_rows()));
    EXPECT_EQ(joined(second.rows), joined(first.rows));
    EXPECT_NE(joined(first.rows), joined(blank_rows()));
}

// Rows 0 and 1 of column 2 of "0" are both keyed: 350 samples of continuous
// tone, the joint no steeper than the tone itself.
TEST(TransmitGlyphs, StackedKeyedRowsJoinWithoutAStep) {
    const std::vector<int16_t> s = send("0");
    const size_t start = kColumn + 2 * kPixel;
    int steepest = 0;
    for (int n = 1; n < kPixel; ++n) steepest = std::max(steepest, std::abs(hellfreq[n] - hellfreq[n - 1]));
    for (size_t n = start + 1; n < start + 2 * kPixel; ++n)
        EXPECT_LE(std::abs(s[n] - s[n - 1]), steepest) << "at sample " << n - start << " of the two rows";
    EXPECT_EQ(s[start + kPixel], hellfreq[0]);
    EXPECT_EQ(s[start + kPixel - 1], hellfreq[kPixel - 1]);
}
