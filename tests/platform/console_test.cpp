/*
 * Runs the conio and BIOS keyboard calls on an emulated PC and checks what they leave on the text
 * screen, at the cursor, in the key buffer and at the speaker. The fixture joins a machine, a DOS
 * boot and a hook that types. A test queues its keys first and then makes the call that reads
 * them, while the hook refills the BIOS buffer at the machine's checkpoints. Screen positions in
 * the fixture's helpers count from 1 as conio does, and are turned into the VGA's count from 0.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/power.h"

namespace {

// A key code has the scan code in its high byte and the character in its low byte. F1 has no
// character, so its low byte is 0.
constexpr uint16_t kEnter = 0x1C0D, kBackspace = 0x0E08, kEsc = 0x011B, kF1 = 0x3B00;

// A typist: hands keys to the BIOS buffer as it has room, as fast as the
// program takes them.
class Typist : public pc::MachineHook {
public:
    // A key leaves the queue only after the buffer has accepted it, so a full buffer delays keys
    // but neither loses nor reorders them.
    void at_checkpoint(pc::Machine& m) override {
        while (!keys_.empty() && m.keyboard.push(keys_.front())) keys_.pop_front();
    }
    // Time 0 has already come, so waiting keys are due at once. With an empty queue the hook must
    // answer kNever, or a wait for a key would seem to have something still to come.
    pc::Nanos next_event() const override { return keys_.empty() ? pc::kNever : 0; }
    void add(uint16_t code) { keys_.push_back(code); }
    bool done() const { return keys_.empty(); }

private:
    std::deque<uint16_t> keys_;
};

class Console : public ::testing::Test {
protected:
    Console() { m.add_hook(&typist); }
    // Members die in reverse order, typist before m, so the hook has to come off here while both
    // still exist.
    ~Console() override { m.remove_hook(&typist); }

    // Keys as typed: '\r' is Enter, '\b' Backspace, anything else the key
    // of that character.
    void type(const std::string& keys) {
        // Plain characters all share scan code 0x1E and differ in the low byte alone. The cast to
        // uint8_t keeps a negative char from spilling into the scan code.
        for (char c : keys)
            typist.add(c == '\r' ? kEnter : c == '\b' ? kBackspace : uint16_t(0x1E00 | uint8_t(c)));
        // Puts the first keys into the buffer now; those that do not fit follow at later
        // checkpoints.
        m.checkpoint();
    }
    bool all_keys_taken() const { return typist.done() && !m.keyboard.has_key(); }
    // Row (counted from 1) of the screen, columns first..last (from 1).
    std::string text(int row, int first = 1, int last = 80) const {
        return m.vga.row_text(row - 1).substr(size_t(first - 1), size_t(last - first + 1));
    }
    uint8_t attr(int column, int row) const { return m.vga.cell(column - 1, row - 1).attr; }
    std::pair<int, int> vga_cursor() const { return {m.vga.cursor_column() + 1, m.vga.cursor_row() + 1}; }

    // The order of these members matters: DOS is booted on a machine that already exists.
    pc::Machine m;
    dos::Boot boot;
    Typist typist;
};

TEST_F(Console, OneRowWindowClearsOnlyItsCellsAndPositionsRelativeToIt) {
    window(2, 20, 79, 20);
    textbackground(3);
    clrscr();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // 0x37 is background 3 in the high four bits and the default foreground 7 in the low
            // ones.
            bool inside = row == 20 && column >= 2 && column <= 79;
            ASSERT_EQ(attr(column, row), inside ? 0x37 : 0x07) << column << "," << row;
        }
    EXPECT_EQ(vga_cursor(), std::make_pair(2, 20));

    // Moving away first proves that the next gotoxy, and not the earlier clrscr, brought the
    // cursor home.
    gotoxy(5, 1);
    gotoxy(1, 1);
    EXPECT_EQ(vga_cursor(), std::make_pair(2, 20));
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);

    textcolor(15);
    cprintf("hi");
    EXPECT_EQ(text(20, 1, 4), " hi ");
    EXPECT_EQ(attr(2, 20), 0x3F);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(vga_cursor(), std::make_pair(4, 20));
}

TEST_F(Console, PositionsOutsideTheWindowOrScreenAreIgnored) {
    // Columns 10 to 20 make the window 11 wide, so column 12 is the first one refused.
    window(10, 5, 20, 8);
    gotoxy(3, 2);
    gotoxy(12, 1);  // past the window's width
    gotoxy(0, 1);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
    // None of these three windows is valid, so the old window and cursor stay: the x lands at
    // column 10 + 3 - 1 = 12, row 5 + 2 - 1 = 6.
    window(0, 1, 80, 25);
    window(5, 5, 4, 5);
    window(1, 1, 81, 25);
    cputs("x");
    EXPECT_EQ(text(6, 12, 12), "x");
}

TEST_F(Console, NewlineGoesToColumnOneOfTheNextRow) {
    gotoxy(20, 1);
    cprintf("Z A V U Z I Z A ");
    cprintf("\n\nDo You Want :");
    cprintf("\n1. Scope Display.");
    cprintf("\n3. Exit Program. \n\n");
    cprintf("Enter n <ret> :");
    EXPECT_EQ(text(1, 20, 35), "Z A V U Z I Z A ");
    EXPECT_EQ(text(3, 1, 13), "Do You Want :");
    EXPECT_EQ(text(4, 1, 17), "1. Scope Display.");
    EXPECT_EQ(text(5, 1, 17), "3. Exit Program. ");
    EXPECT_EQ(text(7, 1, 15), "Enter n <ret> :");
    EXPECT_EQ(vga_cursor(), std::make_pair(16, 7));
}

TEST_F(Console, TextWrapsAtTheWindowEdgeAndScrollsTheWindowOnly) {
    m.vga.put(2, 1, {'#', 0x07});  // just left of the window
    window(4, 2, 7, 3);
    textbackground(1);
    // Eight characters fill the window of 4 columns by 2 rows exactly.
    EXPECT_EQ(cprintf("%s", "abcdefgh"), 8);
    EXPECT_EQ(text(2, 3, 8), "#abcd ");
    EXPECT_EQ(text(3, 4, 7), "efgh");
    // Full to its last cell: nothing scrolls until more text comes.
    EXPECT_EQ(vga_cursor(), std::make_pair(7, 3));
    // The wrap still owed by the full row and this newline together scroll one row, not two;
    // otherwise "efgh" would be gone from the window.
    cputs("\nij");
    EXPECT_EQ(text(2, 3, 8), "#efgh ");
    EXPECT_EQ(text(3, 4, 7), "ij  ");
    EXPECT_EQ(attr(7, 3), 0x17);  // the new row in the current background
    EXPECT_EQ(attr(3, 2), 0x07);
}

TEST_F(Console, AFullOneRowWindowKeepsItsText) {
    window(2, 20, 79, 20);
    clrscr();
    // 78 characters are the exact width of columns 2 to 79.
    std::string line(78, 'w');
    cprintf("%s", line.c_str());
    EXPECT_EQ(text(20, 2, 79), line);
    EXPECT_EQ(vga_cursor(), std::make_pair(79, 20));
    // The next character needs a new row. Scrolling a window of one row empties it, so z stands
    // alone at its start.
    cputs("z");
    EXPECT_EQ(text(20, 2, 4), "z  ");
}

TEST_F(Console, LongFormattedTextIsCutAtTheBuffer) {
    std::string big(3000, 'q');
    int n = cprintf("%s", big.c_str());
    // 960 characters fill 12 rows of 80, and the rest goes on row 13. If n were 1000, that row
    // would hold 40 letters and column 41 would be blank.
    ASSERT_GT(n, 960);
    ASSERT_LT(n, 2000);
    EXPECT_EQ(text(12), std::string(80, 'q'));
    EXPECT_EQ(text(13, 1, n - 960), std::string(size_t(n - 960), 'q'));
    EXPECT_EQ(text(13, n - 959, n - 959), " ");
}

TEST_F(Console, AModeSetPutsTheCursorHome) {
    gotoxy(30, 10);
    union REGS r{};
    r.x.ax = 0x0003;
    // This mode set bypasses conio, so the text that follows shows that the console does not go on
    // from the position it had before.
    int86(0x10, &r, &r);
    cputs("Screen returned to normal");
    EXPECT_EQ(text(1, 1, 25), "Screen returned to normal");
}

TEST_F(Console, BioskeyPeeksWithoutTakingAndTakesInOrder) {
    EXPECT_EQ(bioskey(1), 0);
    EXPECT_EQ(kbhit(), 0);
    m.keyboard.push(0x3D00);
    m.keyboard.push(kEsc);
    EXPECT_EQ(bioskey(1), 0x3D00);
    EXPECT_EQ(bioskey(1), 0x3D00);
    EXPECT_NE(kbhit(), 0);
    // Peeking leaves the machine's record of taken keys empty; bioskey(0) is what removes a key.
    EXPECT_TRUE(m.keyboard.taken().empty());
    EXPECT_EQ(bioskey(0), 0x3D00);
    EXPECT_EQ(bioskey(1), kEsc);
    EXPECT_EQ(bioskey(0), kEsc);
    EXPECT_EQ(bioskey(1), 0);
    EXPECT_EQ(bioskey(2), 0);
}

TEST_F(Console, BioskeyGivesTheClassicCodesOfExtendedKeys) {
    // An E0 low byte beside a real scan code becomes 0, and an E0 high byte becomes the scan code
    // of the matching main key. 0x00E0 has no scan code, so there E0 is the character itself and
    // must stay.
    struct Case {
        uint16_t stored, read;
    } cases[] = {
        {0x4BE0, 0x4B00},  // grey left arrow
        {0x48E0, 0x4800},  // grey up arrow
        {0xE00D, 0x1C0D},  // keypad Enter
        {0xE02F, 0x352F},  // keypad /
        {0x00E0, 0x00E0},  // character 224 typed on the keypad with Alt
        {0x1E61, 0x1E61},
    };
    for (const Case& c : cases) {
        m.keyboard.push(c.stored);
        EXPECT_EQ(bioskey(1), c.read) << std::hex << c.stored;
        EXPECT_EQ(bioskey(0), c.read) << std::hex << c.stored;
    }
    m.keyboard.push(0x0000);  // Ctrl-Break: a key, though its code is 0
    // A peek answers 0 for "no key", so a waiting key whose code is 0 has to be reported as -1.
    EXPECT_EQ(bioskey(1), -1);
    EXPECT_EQ(bioskey(0), 0);
}

// Types one key when the PC's time reaches `at`.
class KeyAt : public pc::MachineHook {
public:
    KeyAt(pc::Nanos at, uint16_t code) : at_(at), code_(code) {}
    void at_checkpoint(pc::Machine& m) override {
        // done_ makes the key come once; without it the condition would hold at every later
        // checkpoint.
        if (!done_ && m.now() >= at_) m.keyboard.push(code_), done_ = true;
    }
    // Announcing the moment lets a blocked read move the clock straight to it, which is why getch
    // below returns at exactly 1500 ms.
    pc::Nanos next_event() const override { return done_ ? pc::kNever : at_; }

private:
    pc::Nanos at_;
    uint16_t code_;
    bool done_ = false;
};

TEST_F(Console, KeyWaitsLetTimePassUntilAKeyComes) {
    KeyAt key(pc::ms(1500), 0x1E61);
    m.add_hook(&key);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(m.now(), pc::ms(1500));
    m.remove_hook(&key);
    // With no key and nothing else to come, the wait can never end.
    EXPECT_THROW(bioskey(0), pc::PowerOff);
    EXPECT_THROW(getch(), pc::PowerOff);
}

TEST_F(Console, GetchTakesAnExtendedKeyWhole) {
    // A scan code left behind by getch used to be a key that kbhit reported
    // and bioskey(0) never took.
    m.keyboard.push(kF1);
    m.keyboard.push(kEsc);
    // The 0 tells the caller that an extended key came. Its scan code goes with it, so the next
    // read gives Esc and not 0x3B.
    EXPECT_EQ(getch(), 0);
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(bioskey(0), kEsc);
    EXPECT_EQ(kbhit(), 0);
    m.keyboard.push(kF1);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(bioskey(1), 0);
    EXPECT_EQ(text(1, 1, 3), "   ");  // no echo
}

TEST_F(Console, IntegerInput) {
    // %i takes its base from the prefix: 010 is 8 and 0x1F is 31. Blank lines are passed over
    // until a number comes. A value that does not fit 16 bits, such as 32768, counts as no field.
    struct Case {
        const char* typed;
        int fields, value;
    } cases[] = {
        {"10\r", 1, 10},     {"-5\r", 1, -5},       {"+7\r", 1, 7},          {"010\r", 1, 8},
        {"0x1F\r", 1, 31},   {"0X1f\r", 1, 31},     {"01\r", 1, 1},          {"0x2\r", 1, 2},
        {"  3 4\r", 1, 3},   {"12ab\r", 1, 12},     {"abc\r", 0, 99},        {"-\r", 0, 99},
        {" \r\r2\r", 1, 2},  {"32767\r", 1, 32767}, {"-32768\r", 1, -32768}, {"32768\r", 0, 99},
        {"0x10000\r", 0, 99}, {"9\b8\r", 1, 8},
    };
    for (const Case& c : cases) {
        dos::Boot fresh;  // each entry on a console as the C runtime starts it
        type(c.typed);
        // 99 is a marker: it must survive whenever no field is stored.
        int16_t value = 99;
        EXPECT_EQ(cscanf("%i", &value), c.fields) << c.typed;
        EXPECT_EQ(value, c.value) << c.typed;
        EXPECT_TRUE(all_keys_taken()) << c.typed << ": the rest of the line is dropped";
    }
    type("70000\r");
    // The argument's type sets the range, so an int accepts 70000 where an int16_t refuses 32768.
    int wide = 0;
    EXPECT_EQ(cscanf("%i", &wide), 1);
    EXPECT_EQ(wide, 70000);
}

TEST_F(Console, LineInputEchoesAndEditsAtTheCursor) {
    gotoxy(10, 20);
    cputs(":");
    // The line grows as g4, g, gxyz, gx, gx/p. Each backspace also blanks its cell, so nothing of
    // "yz" is left after the word on the screen.
    type("g4\bxyz\b\b/p\r");
    char word[10] = {};
    EXPECT_EQ(cscanf("%s", word), 1);
    EXPECT_STREQ(word, "gx/p");
    EXPECT_EQ(text(20, 10, 16), ":gx/p  ");
    EXPECT_EQ(vga_cursor(), std::make_pair(1, 21));
}

TEST_F(Console, WordInput) {
    // The array holds nine characters and the terminating zero. A word of ten is refused whole,
    // not cut, and the array keeps its old text.
    struct Case {
        const char* typed;
        int fields;
        const char* word;
    } cases[] = {
        {"dl1abc\r", 1, "DL1ABC"},       {"   g4xyz  second\r", 1, "G4XYZ"},
        {"\r  \rok\r", 1, "OK"},         {"123456789\r", 1, "123456789"},
        {"1234567890\r", 0, "UNCHANGED"},
    };
    for (const Case& c : cases) {
        dos::Boot fresh;  // each entry on a console as the C runtime starts it
        type(c.typed);
        char word[10] = "UNCHANGED";
        int fields = cscanf("%s", word);
        for (char& ch : word) ch = char(toupper(ch));
        EXPECT_EQ(fields, c.fields) << c.typed;
        EXPECT_STREQ(word, c.word) << c.typed;
        EXPECT_TRUE(all_keys_taken()) << c.typed;
    }
}

TEST_F(Console, LineInputStopsAtTheWindowEdge) {
    window(1, 1, 6, 2);
    // From column 4 of 6 there is room for three characters; d, e and f are dropped instead of
    // wrapping to row 2.
    gotoxy(4, 1);
    type("abcdef\r");
    char word[20];
    EXPECT_EQ(cscanf("%s", word), 1);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(text(1, 1, 7), "   abc ");
    EXPECT_EQ(text(2, 1, 6), "      ");
}

TEST_F(Console, OtherInputFormatsReadNothing) {
    type("5\r");
    int value = 1;
    char word[4];
    // Formats other than those supported give up before reading, so the typed 5 is still waiting
    // at the end.
    EXPECT_EQ(cscanf("%d", &value), 0);
    EXPECT_EQ(cscanf("%3s", word), 0);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(m.keyboard.has_key());
}

TEST_F(Console, BeepSoundsForItsDelay) {
    sound(500);
    delay(200);
    nosound();
    const auto& events = m.speaker.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    // The PC's timer divides its clock by whole numbers, so a pitch is met closely, not exactly.
    EXPECT_NEAR(events[0].frequency_hz, 500.0, 0.5);
    EXPECT_FALSE(events[1].on);
    // delay runs on the machine's own clock, so the length can be compared exactly.
    EXPECT_EQ(events[1].time - events[0].time, pc::ms(200));
}

TEST(TextScreen, RendersTheCellsWithThe8x16Font) {
    pc::Machine m;
    m.vga.put(3, 2, {'A', 0x1E});  // yellow on blue
    std::vector<uint32_t> dots;
    m.vga.render(dots);
    // A glyph is 16 bytes, one for each row, with the leftmost dot in the highest bit.
    const uint8_t* glyph = &pc::fonts::Lat15_VGA16['A' * 16];
    int lit = 0;
    for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            bool on = glyph[gy] & (0x80 >> gx);
            lit += on;
            // The picture is 640 dots wide and the text starts kTextTop lines down. Cell (3, 2)
            // therefore begins at x = 24, 32 lines below that.
            uint32_t dot = dots[size_t((pc::Vga::kTextTop + 2 * 16 + gy) * 640 + 3 * 8 + gx)];
            ASSERT_EQ(dot, on ? 0xFFFF55u : 0x0000AAu) << gx << "," << gy;
        }
    // A blank glyph would pass the loop above, so this makes sure that something was drawn.
    EXPECT_GT(lit, 10);
    EXPECT_EQ(dots[0], 0u);
}

}  // namespace
