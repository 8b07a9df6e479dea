// Keys from the page to BIOS codes through the window's table, and the
// screen stream's messages decoded as the page decodes them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "host/web/browser_key.h"
#include "host/web/screen_stream.h"

namespace {

// One key press as the page reports it and the code expected for it. `code` names the key's
// position, `mods` the modifiers held by letter ("-" for none, "s" shift, "c" control, "a" alt,
// "g" AltGr), and `key` what the layout makes of it.
struct KeyCase {
    const char* code;
    const char* mods;
    const char* key;
    // Scan code in the high byte, character in the low one: 0x1E61 is key 0x1E typing 'a' (0x61).
    int bios;  // -1: nothing
};

TEST(HostWebKeys, BrowserKeysTypeAsTheWindowsDo) {
    const KeyCase cases[] = {
        {"KeyA", "-", "a", 0x1E61},       {"KeyA", "s", "A", 0x1E41},
        {"KeyQ", "-", "a", 0x1061},       // a French board: the layout's character at the key's position
        {"Digit2", "s", "@", 0x0340},     {"Space", "-", " ", 0x3920},
        {"Enter", "-", "Enter", 0x1C0D},  {"NumpadEnter", "-", "Enter", 0x1C0D},
        {"Escape", "-", "Escape", 0x011B}, {"Backspace", "-", "Backspace", 0x0E08},
        {"F3", "-", "F3", 0x3D00},        {"F5", "-", "F5", 0x3F00},
        {"ArrowUp", "-", "ArrowUp", 0x4800}, {"ArrowLeft", "-", "ArrowLeft", 0x4B00},
        {"KeyC", "c", "c", 0x2E03},       {"KeyX", "a", "x", 0x2D00},
        {"KeyQ", "g", "@", 0x1040},       // AltGr types the layout's third level
        {"KeyE", "g", "\xe2\x82\xac", -1}, // the euro sign: not on the PC's screen
        {"BracketLeft", "-", "Dead", -1}, {"ShiftLeft", "s", "Shift", -1},
        {"MetaLeft", "-", "Meta", -1},    {"Unidentified", "-", "x", 0x2D78},
    };
    // Position and character are looked up apart: KeyQ giving "a" must yield 0x1061, Q's scan code
    // with the character 'a'. With an unidentified position the character supplies both, so "x"
    // still gives 0x2D78.
    for (const KeyCase& c : cases) {
        const std::vector<uint16_t> codes = host::browser_key(c.code, host::browser_modifiers(c.mods), c.key);
        if (c.bios < 0) {
            EXPECT_TRUE(codes.empty()) << c.code << " " << c.key;
        } else {
            // Asserted, since codes[0] is read next and an empty result has none.
            ASSERT_EQ(codes.size(), 1u) << c.code << " " << c.key;
            EXPECT_EQ(codes[0], c.bios) << c.code << " " << c.key << std::hex << " got " << codes[0];
        }
    }
}

// The page's decoding of a message, onto `screen`.
void paint(const std::string& m, std::vector<uint32_t>& screen) {
    // Low byte first: 0x80 0x02 reads as 0x0280, 640. The casts keep bytes above 0x7F from being
    // sign-extended.
    auto u16 = [&](size_t at) { return unsigned(uint8_t(m[at])) | unsigned(uint8_t(m[at + 1])) << 8; };
    ASSERT_EQ(m[0], 1);
    // Of the ten header bytes just the first is checked here; the palette's count follows them,
    // then three bytes a colour, red first.
    size_t p = 10;
    const unsigned n = u16(p);
    p += 2;
    std::vector<uint32_t> palette;
    for (unsigned i = 0; i < n; ++i, p += 3)
        palette.push_back(uint32_t(uint8_t(m[p])) << 16 | uint32_t(uint8_t(m[p + 1])) << 8 | uint8_t(m[p + 2]));
    // Each stretch starts with seven bytes: row, column and length in two bytes each, then the
    // form. It stays within one row of 640 dots.
    while (p + 7 <= m.size()) {
        const unsigned y = u16(p), x = u16(p + 2), len = u16(p + 4), form = uint8_t(m[p + 6]);
        p += 7;
        ASSERT_LE(x + len, 640u);
        size_t at = size_t(y) * 640 + x;
        if (form == 0) {
            // Form 0 has one palette index per dot; `at` throws on an index beyond the palette.
            for (unsigned i = 0; i < len; ++i) screen[at++] = palette.at(uint8_t(m[p++]));
        } else {
            // Otherwise runs: a two-byte length and a palette index, so 05 00 02 paints five dots
            // in colour 2.
            const unsigned runs = u16(p);
            p += 2;
            for (unsigned r = 0; r < runs; ++r, p += 3)
                for (unsigned k = 0; k < u16(p); ++k) screen[at++] = palette.at(uint8_t(m[p + 2]));
        }
    }
    // The loop stops with fewer than seven bytes left, so a stray tail shows up here.
    ASSERT_EQ(p, m.size());
}

TEST(HostWebScreen, ChangedStretchesRebuildTheScreenAndNothingChangedSendsNothing) {
    host::ScreenStream stream;
    // The page starts in a colour the PC never uses, so the first messages must cover the whole
    // screen: a dot left out would stay 0x123456.
    std::vector<uint32_t> pc(640 * 480, 0), page(640 * 480, 0x123456);
    const uint32_t colours[] = {0x000000, 0xAA0000, 0x00AA00, 0xFFFFFF, 0x5555FF};
    std::mt19937 random(7);
    for (int step = 0; step < 20; ++step) {
        // Scattered dots, a solid block and a text-like band.
        for (int i = 0; i < 300; ++i) pc[random() % pc.size()] = colours[random() % 5];
        // The left edge moves one dot right each step, leaving a column of the previous colour
        // behind.
        for (int y = 100; y < 120; ++y)
            for (int x = 50 + step; x < 300; ++x) pc[size_t(y) * 640 + size_t(x)] = colours[step % 5];
        const std::vector<std::string> messages = stream.changes(pc, 0);
        ASSERT_FALSE(messages.empty());
        for (const std::string& m : messages) paint(m, page);
        ASSERT_EQ(page, pc) << "step " << step;
        // The stream remembers the picture it last encoded, so the same one again yields no
        // messages.
        EXPECT_TRUE(stream.changes(pc, 0).empty()) << "nothing changed";
    }
    std::vector<uint32_t> fresh(640 * 480, 0x654321);
    // No picture is passed: `whole` must rebuild it from what the last `changes` kept.
    for (const std::string& m : stream.whole(0)) paint(m, fresh);
    EXPECT_EQ(fresh, pc) << "the whole screen for a new page";
}

}  // namespace
