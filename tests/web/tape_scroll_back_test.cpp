// The tape's lines as the page receives them: each line's picture made once,
// its text whenever the reader hands it on (before its line came, or
// after), and no more lines than the page's scroll-back.
#include "host/web/tape_scroll_back.h"

#include <gtest/gtest.h>

#include "station/tape/tape_png.h"

namespace {

host::TapeLine pass(int64_t start_ns, uint32_t ink) {
    host::TapeLine line;
    line.start = {start_ns, true};
    line.band.assign(size_t(host::TapeLine::kBandWidth) * host::TapeLine::kBandRows, 0);
    for (int x = 100; x < 140; ++x) line.band[size_t(20) * host::TapeLine::kBandWidth + size_t(x)] = ink;
    return line;
}

host::ReadLine read(int64_t start_ns, std::string text) {
    host::ReadLine r;
    r.start = {start_ns, true};
    r.text = std::move(text);
    return r;
}

// The picture of a line's message, decoded as the page does.
std::vector<uint32_t> decode(const std::string& m, uint64_t& number) {
    auto u16 = [&](size_t at) { return unsigned(uint8_t(m[at])) | unsigned(uint8_t(m[at + 1])) << 8; };
    EXPECT_EQ(m[0], 3);
    number = u16(2) | uint64_t(u16(4)) << 16;
    const unsigned width = u16(6), rows = u16(8), n = u16(10);
    std::vector<uint32_t> palette;
    size_t p = 12;
    for (unsigned i = 0; i < n; ++i, p += 3)
        palette.push_back(uint32_t(uint8_t(m[p])) << 16 | uint32_t(uint8_t(m[p + 1])) << 8 | uint8_t(m[p + 2]));
    std::vector<uint32_t> out;
    for (unsigned y = 0; y < rows; ++y) {
        const unsigned runs = u16(p);
        p += 2;
        for (unsigned r = 0; r < runs; ++r, p += 3) out.insert(out.end(), u16(p), palette.at(uint8_t(m[p + 2])));
        EXPECT_EQ(out.size(), size_t(y + 1) * width);
    }
    EXPECT_EQ(p, m.size());
    return out;
}

TEST(HostWebTape, EachLineGoesOnceWithItsTextWhenReadAndTheOldestGo) {
    host::TapeScrollBack tape;
    uint64_t serial = 0;
    EXPECT_TRUE(tape.since(0, serial).empty());
    // Read before its line came: the text waits for it.
    tape.read(read(1000, "CQ DE AB1CD"));
    tape.line(pass(1000, 0xFFFFFF));
    tape.line(pass(2000, 0x00FF00));
    std::vector<host::TapeScrollBack::Change> c = tape.since(0, serial);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].number, 0u);
    EXPECT_EQ(c[0].text, "CQ DE AB1CD");
    EXPECT_EQ(c[1].text, "");
    // The picture is the line as the tape renders it.
    std::vector<uint32_t> rendered;
    host::TapeImage::render(pass(2000, 0x00FF00), false, rendered);
    uint64_t number = 0;
    ASSERT_TRUE(c[1].picture);
    EXPECT_EQ(decode(*c[1].picture, number), rendered);
    EXPECT_EQ(number, 1u);

    // Read after: only its text is new, its picture went already.
    const uint64_t seen = serial;
    tape.read(read(2000, "73"));
    c = tape.since(seen, serial);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].number, 1u);
    EXPECT_EQ(c[0].text, "73");
    EXPECT_FALSE(c[0].picture);
    EXPECT_TRUE(tape.since(serial, serial).empty());

    for (int i = 0; i < 150; ++i) tape.line(pass(3000 + i, 0xFFFFFF));
    c = tape.since(0, serial);
    ASSERT_EQ(c.size(), host::TapeScrollBack::kLines);
    EXPECT_EQ(c.back().number, 151u);
    EXPECT_EQ(c.front().number, 152u - host::TapeScrollBack::kLines);
}

}  // namespace
