// The transmit mode driven by keys at PC times, as an operator would: what
// the screen shows and what the card plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/conio.h"
#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "transmit/transmit.h"
#include "transmit_rig.h"

using namespace txtest;

namespace {

constexpr uint16_t kEsc = 0x011B, kBackspace = 0x0E08, kF3 = 0x3D00, kF5 = 0x3F00, kRight = 0x4D00;

// Glyph rows of each character of `text` sent alone, for comparison.
std::vector<std::vector<std::string>> glyphs_of(const std::string& text) {
    const std::vector<int16_t> s = sent_alone(text);
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < text.size(); ++i) rows.push_back(read_cell(s, i * kCharacter).rows);
    return rows;
}

// A visit of the transmit mode, entered from reception as the receive
// screen enters it.
struct Visit {
    Rig rig;
    Timeline keys{rig.m()};
    std::vector<int16_t> played;

    std::string echo() const { return rig.text(20, 2, 79); }

    void run() {
        basesamplerate = 7844;
        decim = 2;
        initdsp_rx();
        hellschtx();
        EXPECT_EQ(basesamplerate, 7843);
        EXPECT_TRUE(keys.done());
        setrxdn();
        played = rig.tap->samples;
        played.erase(played.begin(), played.begin() + std::min<size_t>(played.size(), kStartSilence));
    }
    std::vector<std::string> cell(size_t i) const { return read_cell(played, i * kCharacter).rows; }
};

std::string padded(const std::string& s, size_t width = 78) { return s + std::string(width - s.size(), ' '); }

}  // namespace

TEST(TransmitScreen, EntryDrawsTheScreen) {
    Visit v;
    std::vector<std::string> screen;
    std::vector<int> backgrounds;  // row 20, columns 1 to 80
    v.keys.probe(0.1, [&] {
        for (int row = 1; row <= 25; ++row) screen.push_back(v.rig.text(row));
        for (int column = 0; column < 80; ++column) backgrounds.push_back(v.rig.m().vga.cell(column, 19).attr >> 4);
    });
    v.keys.key(0.2, kEsc);
    v.rig.set_mixer(0x30, 0xD0);
    v.run();
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0], padded(std::string(19, ' ') + "Z A V U Z I Z A   T R A N S M I S S I O N", 80));
    EXPECT_EQ(screen[2], padded("<ESC> to return to Reception", 80));
    EXPECT_EQ(screen[4], padded("F3 to set output level to TX", 80));
    EXPECT_EQ(screen[6], padded("F5 to send CW ID", 80));
    EXPECT_EQ(screen[8], padded("<backspace> to correct errors (but be quick!)", 80));
    EXPECT_EQ(screen[9], padded("Master Gain = -10dB", 80));
    // The echo line: cyan from column 2 to 79 of row 20 only.
    std::vector<int> cyan(80, 3);
    cyan.front() = cyan.back() = 0;
    EXPECT_EQ(backgrounds, cyan);
    EXPECT_EQ(screen[18], std::string(80, ' '));
    // After the visit the screen is plain again.
    EXPECT_EQ(v.rig.text(1), padded("Screen returned to normal", 80));
    EXPECT_EQ(v.rig.m().vga.cell(1, 19).attr >> 4, 0);
}

TEST(TransmitScreen, TypedTextIsEchoedAsTypedAndSentAsCapitals) {
    Visit v;
    std::vector<std::string> echoes;
    uint8_t echo_attr = 0;
    v.keys.type(0, "Hi!e");
    for (double t : {0.1, 0.5, 0.9, 1.3}) v.keys.probe(t, [&] { echoes.push_back(v.echo()); });
    v.keys.probe(0.1, [&] { echo_attr = v.rig.m().vga.cell(1, 19).attr; });
    v.keys.key(1.5, kEsc);
    v.run();
    // The character being sent stays on the line until it has gone; "!" is
    // not in the set and goes without taking any time.
    EXPECT_EQ(echoes, (std::vector<std::string>{padded("Hi!e"), padded("i!e"), padded("e"), padded("")}));
    EXPECT_EQ(echo_attr, 0x3F);  // white on cyan
    const auto expected = glyphs_of("HIE ");
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(v.cell(i), expected[i]) << "character " << i;
}

TEST(TransmitScreen, FullLineRefusesKeysUntilACharacterHasGone) {
    Visit v;
    const std::string line = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(line.size(), 78u);
    std::vector<std::string> echoes;
    v.keys.type(0, line + "!");  // the 79th is refused
    v.keys.probe(0.1, [&] { echoes.push_back(v.echo()); });
    v.keys.type(0.2, "9");  // taken once "A" has been sent
    v.keys.probe(0.5, [&] { echoes.push_back(v.echo()); });
    v.keys.key(0.6, kEsc);
    v.run();
    EXPECT_EQ(echoes, (std::vector<std::string>{line, line.substr(1) + "9"}));
}

TEST(TransmitScreen, BackspaceRemovesTheLastUnsentCharacter) {
    Visit v;
    std::vector<std::string> echoes;
    v.keys.type(0, "AB");
    // While "A" goes out: take back "B", then type "C". Backspace ends the
    // keys of its pass, so a blank goes before "C".
    v.keys.key(0.2, kBackspace);
    v.keys.type(0.2, "C");
    v.keys.probe(0.5, [&] { echoes.push_back(v.echo()); });
    v.keys.probe(0.9, [&] { echoes.push_back(v.echo()); });
    // On an empty line it changes nothing, and still ends its pass.
    v.keys.key(1.3, kBackspace);
    v.keys.type(1.3, "D");
    v.keys.probe(2.1, [&] { echoes.push_back(v.echo()); });
    v.keys.key(2.2, kEsc);
    v.run();
    EXPECT_EQ(echoes, (std::vector<std::string>{padded(""), padded("C"), padded("D")}));
    const auto expected = glyphs_of("A C  D");
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(v.cell(i), expected[i]) << "character " << i;
    EXPECT_TRUE(std::all_of(v.played.begin() + 6 * kCharacter, v.played.end(), [](int16_t s) { return s == 0; }));
}

TEST(TransmitScreen, EscapeSendsOneBlankAndNoMoreOfTheLine) {
    Visit v;
    v.keys.type(0, "ABC");
    v.keys.key(0.2, kEsc);
    v.run();
    EXPECT_EQ(v.cell(0), glyphs_of("A")[0]);
    // The blank carries "A" past the stop: the card finishes the half it
    // is playing, which holds the end of "A".
    ASSERT_GE(v.played.size(), size_t(kCharacter + 4096));
    EXPECT_TRUE(std::all_of(v.played.begin() + kCharacter, v.played.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(v.rig.tap->rates, std::vector<int>{kRate});
    EXPECT_EQ(v.rig.text(1), padded("Screen returned to normal", 80));
    EXPECT_EQ(v.rig.text(20), std::string(80, ' '));
}

TEST(TransmitScreen, AnArrowTakenAtAKeyPromptLeavesNothingThatHoldsUpEscape) {
    // getch used to keep an arrow's scan code back for a second call, where
    // kbhit saw it and bioskey(0) never took it: the transmit loop then
    // never left its key loop, and ESC no longer ended the mode.
    Rig rig;
    Timeline keys{rig.m()};
    rig.m().keyboard.push(kRight);
    nographics();  // "Press any key to return"
    EXPECT_EQ(kbhit(), 0);
    keys.key(0.2, kEsc);
    bool left = false;
    keys.probe(20.0, [&] {
        if (!left) rig.m().request_power_off(3, "the transmit mode did not leave on ESC");
    });
    basesamplerate = 7844;
    decim = 2;
    initdsp_rx();
    ASSERT_NO_THROW(hellschtx());
    left = true;
    EXPECT_EQ(rig.text(1), padded("Screen returned to normal", 80));
    setrxdn();
}

TEST(TransmitScreen, IdentificationGoesAheadOfTheLine) {
    Visit v;
    snprintf(callsign, sizeof callsign, "%s", "E");
    v.keys.type(0, "AB");
    v.keys.key(0.2, kF5);
    v.keys.key(4.0, kEsc);
    v.run();
    constexpr size_t kId = 49381;
    EXPECT_EQ(v.cell(0), glyphs_of("A")[0]);
    EXPECT_EQ(decode_morse(morse_runs(v.played, kCharacter, kCharacter + kId)), "DE E");
    EXPECT_EQ(read_cell(v.played, kCharacter + kId).rows, glyphs_of("B")[0]);
}

TEST(TransmitScreen, EscapeInTheTuneUpEndsOnlyTheTuneUp) {
    Visit v;
    std::vector<std::string> titles;
    v.keys.type(0, "AB");
    v.keys.key(0.2, kF3);
    v.keys.probe(0.6, [&] {
        titles.push_back(v.rig.text(1));
        titles.push_back(v.rig.text(3));
        titles.push_back(v.rig.text(4));
    });
    v.keys.key(1.0, kEsc);
    v.keys.probe(1.3, [&] { titles.push_back(v.rig.text(1)); });
    v.keys.key(2.0, kEsc);
    v.run();
    EXPECT_EQ(titles, (std::vector<std::string>{
                          padded(std::string(19, ' ') + "Tune Up Routine", 80),
                          padded("Key Left/Right Arrows to Lower/Raise O/P level", 80),
                          padded("Esc to finish", 80),
                          padded(std::string(19, ' ') + "Z A V U Z I Z A   T R A N S M I S S I O N", 80),
                      }));
    // "A", the solid block while the tune-up ran, then "B" from the line.
    const auto a = glyphs_of("A~B");
    EXPECT_EQ(v.cell(0), a[0]);
    size_t i = 1;
    while (v.cell(i) == a[1]) ++i;
    EXPECT_GE(i, 2u);
    EXPECT_EQ(v.cell(i), a[2]);
    EXPECT_EQ(v.cell(i + 1), blank_rows());
}

// One key a glyph; the level wraps from 0 dB to -62 dB and comes round.
TEST(TransmitScreen, ThirtyTwoRaisesComeBackToTheSameLevel) {
    Visit v;
    v.rig.set_mixer(0x30, 0xD0);  // -10 dB
    v.rig.set_mixer(0x31, 0xD0);
    RowWatch gain(v.rig.m(), 10);
    v.keys.key(0, kF3);
    for (int n = 0; n < 32; ++n) v.keys.key(0, kRight);
    v.keys.key(0, kEsc);
    v.keys.key(15.0, kEsc);
    v.run();
    std::vector<int> shown;
    for (const std::string& row : gain.seen) {
        int db = 0;
        if (sscanf(row.c_str(), "Master Gain = -%ddB", &db) == 1 && (shown.empty() || shown.back() != db))
            shown.push_back(db);
    }
    std::vector<int> expected;
    for (int k = 0; k <= 32; ++k) expected.push_back(62 - ((52 + 2 * k) & 0x3E));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(v.rig.mixer(0x30), 0xD0);
    EXPECT_EQ(v.rig.mixer(0x31), 0xD0);
}
