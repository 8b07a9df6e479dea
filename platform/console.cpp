// The C runtime's text console (direct video into the VGA's text cells) and
// the BIOS keyboard services, on the current PC.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/pc/machine.h"

using pc::Machine;
using pc::Vga;

namespace {

// Longest text one cprintf call puts out; the rest is cut off.
constexpr size_t kFormatBufferChars = 1024;
// Longest line the console's line input takes.
constexpr int kLineChars = 80;

constexpr uint8_t kBackspace = 8, kEnter = 13;

struct Console {
    // The window in screen positions counted from 1, corners included.
    int left = 1, top = 1, right = Vga::kColumns, bottom = Vga::kRows;
    // The cursor relative to the window, counted from 1.
    int x = 1, y = 1;
    // A character was written into the window's last column: the cursor
    // stays on it and the wrap to the next row happens only when more text
    // follows, so that text filling a row to its end (a full one-row window
    // above all) is not scrolled away at once.
    bool wrap_pending = false;
    uint8_t attr = 0x07;
    // Where the console last put the VGA cursor; a move it did not make (a
    // mode set puts it home) is taken over at the next call.
    int shown_column0 = 0, shown_row0 = 0;

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// As the C runtime starts it, at every power-on.
dos::PerPowerOn<Console> console_state;

struct Call {
    Machine& m;
    Console& g;
};

// The start of every console call: a checkpoint, this power-on's console,
// and the cursor taken over from the VGA when something else moved it.
Call enter() {
    Machine& m = Machine::current();
    m.checkpoint();
    Console& g = console_state.on(&m);
    const Vga& vga = m.vga;
    if (vga.cursor_column() != g.shown_column0 || vga.cursor_row() != g.shown_row0) {
        int column = vga.cursor_column() + 1, row = vga.cursor_row() + 1;
        g.x = std::clamp(column - g.left + 1, 1, g.width());
        g.y = std::clamp(row - g.top + 1, 1, g.height());
        g.wrap_pending = false;
        // Taken over once: every console call that moves the position
        // shows it, so until the cursor moves again it says the same.
        g.shown_column0 = vga.cursor_column();
        g.shown_row0 = vga.cursor_row();
    }
    return {m, g};
}

void show_cursor(Machine& m, Console& g) {
    g.shown_column0 = g.left + g.x - 2;
    g.shown_row0 = g.top + g.y - 2;
    m.vga.set_cursor(g.shown_column0, g.shown_row0);
}

Vga::Cell blank(const Console& g) { return Vga::Cell{' ', g.attr}; }

void line_feed(Machine& m, Console& g) {
    g.wrap_pending = false;
    g.x = 1;
    if (g.y < g.height()) {
        ++g.y;
        return;
    }
    m.vga.scroll_up(g.left - 1, g.top - 1, g.right - 1, g.bottom - 1, blank(g));
}

void put_char(Machine& m, Console& g, char ch) {
    switch (ch) {
    case '\n': line_feed(m, g); return;
    case '\r': g.x = 1, g.wrap_pending = false; return;
    case '\b':
        if (g.wrap_pending)
            g.wrap_pending = false;
        else if (g.x > 1)
            --g.x;
        return;
    case '\a': return;  // no bell: the program sounds the speaker itself
    default: break;
    }
    if (g.wrap_pending) line_feed(m, g);
    m.vga.put(g.left + g.x - 2, g.top + g.y - 2, Vga::Cell{uint8_t(ch), g.attr});
    if (g.x < g.width())
        ++g.x;
    else
        g.wrap_pending = true;
}

void put_text(Machine& m, Console& g, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) put_char(m, g, text[i]);
    show_cursor(m, g);
}

// INT 16h AH=00h hands old programs the codes of the 83-key board: the
// grey keys' character E0 becomes 00, the keypad's Enter and / get the
// main keys' scan codes.
uint16_t classic_code(uint16_t code) {
    uint8_t scan = uint8_t(code >> 8), ch = uint8_t(code);
    if (ch == 0xE0 && scan != 0) return uint16_t(scan << 8);
    if (scan == 0xE0) {
        if (ch == 0x0D || ch == 0x0A) return uint16_t(0x1C00 | ch);
        if (ch == 0x2F) return 0x352F;
    }
    return code;
}

uint16_t wait_key(Machine& m) {
    // The key is looked for after a checkpoint of its own, before the idle
    // call: a key that arrives at a checkpoint is seen before the machine
    // decides that nothing more can happen.
    for (;;) {
        m.checkpoint();
        if (m.keyboard.has_key()) break;
        m.idle();
    }
    return classic_code(m.keyboard.pop());
}

// One line typed with echo at the cursor. The line stays within the
// window's row: it never wraps or scrolls while it is being edited.
// Returns its length; line holds it terminated.
int read_line(Machine& m, Console& g, char (&line)[kLineChars + 1]) {
    if (g.wrap_pending) line_feed(m, g);
    const int start = g.x;
    const int room = std::min(kLineChars, g.width() - start + 1);
    int length = 0;
    show_cursor(m, g);
    for (;;) {
        uint8_t ch = uint8_t(wait_key(m));
        if (ch == kEnter) break;
        if (ch == kBackspace) {
            if (length == 0) continue;
            --length;
            m.vga.put(g.left + start + length - 2, g.top + g.y - 2, blank(g));
        } else if (ch >= 32 && ch <= 126) {
            if (length == room) continue;
            m.vga.put(g.left + start + length - 2, g.top + g.y - 2, Vga::Cell{ch, g.attr});
            line[length++] = char(ch);
        } else {
            continue;
        }
        // The cursor follows the text but never leaves the window.
        g.x = std::min(start + length, g.width());
        show_cursor(m, g);
    }
    line[length] = '\0';
    line_feed(m, g);
    show_cursor(m, g);
    return length;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first word of the next line that has one, as scanf skips white space
// and line ends before a field. Returns its length; *word points into line.
int read_word(Machine& m, Console& g, char (&line)[kLineChars + 1], char** word) {
    for (;;) {
        read_line(m, g, line);
        char* p = line;
        while (*p && is_blank(*p)) ++p;
        if (!*p) continue;
        char* end = p;
        while (*end && !is_blank(*end)) ++end;
        *word = p;
        return int(end - p);
    }
}

// "%i" on the first word: sign, then decimal, 0x hexadecimal or leading-0
// octal. False when the word does not start with a number or the number
// lies outside [low, high].
bool read_integer(const char* format, long low, long high, long* value) {
    if (std::strcmp(format, "%i") != 0) return false;
    auto [m, g] = enter();
    char line[kLineChars + 1];
    char* word;
    int length = read_word(m, g, line, &word);
    word[length] = '\0';
    char* end;
    errno = 0;
    long v = std::strtol(word, &end, 0);
    if (end == word || errno == ERANGE || v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace

void window(int left, int top, int right, int bottom) {
    auto [m, g] = enter();
    // As the C runtime: a rectangle that does not fit the screen is ignored.
    if (left < 1 || top < 1 || right > Vga::kColumns || bottom > Vga::kRows || left > right || top > bottom)
        return;
    g.left = left, g.top = top, g.right = right, g.bottom = bottom;
    g.x = g.y = 1;
    g.wrap_pending = false;
    show_cursor(m, g);
}

void clrscr() {
    auto [m, g] = enter();
    m.vga.fill_cells(g.left - 1, g.top - 1, g.right - 1, g.bottom - 1, blank(g));
    g.x = g.y = 1;
    g.wrap_pending = false;
    show_cursor(m, g);
}

void gotoxy(int column, int row) {
    auto [m, g] = enter();
    // A position outside the window is ignored, as by the C runtime.
    if (column < 1 || row < 1 || column > g.width() || row > g.height()) return;
    g.x = column, g.y = row;
    g.wrap_pending = false;
    show_cursor(m, g);
}

int wherex() {
    Console& g = enter().g;
    return g.x;
}

int wherey() {
    Console& g = enter().g;
    return g.y;
}

void textbackground(int colour) {
    Console& g = enter().g;
    g.attr = uint8_t((g.attr & 0x8F) | ((colour << 4) & 0x70));
}

void textcolor(int colour) {
    Console& g = enter().g;
    // Bit 7 (128, BLINK) passes through to the attribute's blink bit.
    g.attr = uint8_t((g.attr & 0x70) | (colour & 0x8F));
}

int cprintf(const char* format, ...) {
    auto [m, g] = enter();
    char text[kFormatBufferChars];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return n;
    size_t length = std::min(size_t(n), sizeof text - 1);
    put_text(m, g, text, length);
    return int(length);
}

void cputs(const char* text) {
    auto [m, g] = enter();
    put_text(m, g, text, std::strlen(text));
}

// Only "%s" is understood; any other format reads nothing and returns 0.
int cscanf_word(const char* format, char* buffer, size_t size) {
    if (std::strcmp(format, "%s") != 0 || buffer == nullptr || size == 0) return 0;
    auto [m, g] = enter();
    char line[kLineChars + 1];
    char* word;
    int length = read_word(m, g, line, &word);
    // A word the buffer cannot hold is refused whole, not cut.
    if (size_t(length) > size - 1) return 0;
    std::memcpy(buffer, word, size_t(length));
    buffer[length] = '\0';
    return 1;
}

// Only "%i" is understood; any other format reads nothing and returns 0.
// A value that does not fit the variable counts as no number.
int cscanf(const char* format, int* value) {
    long v;
    if (!read_integer(format, INT_MIN, INT_MAX, &v)) return 0;
    *value = int(v);
    return 1;
}

int cscanf(const char* format, int16_t* value) {
    long v;
    if (!read_integer(format, INT16_MIN, INT16_MAX, &v)) return 0;
    *value = int16_t(v);
    return 1;
}

// The whole key goes, an extended one (character 0) too: a scan code kept
// back for a second getch would be a key that kbhit reports and bioskey(0)
// never takes, and the program's "any key" prompts take one key.
int getch() {
    Machine& m = enter().m;
    return wait_key(m) & 0xFF;
}

int kbhit() {
    Machine& m = enter().m;
    return m.keyboard.has_key() ? 1 : 0;
}

int bioskey(int command) {
    Machine& m = enter().m;
    switch (command) {
    case 0: return wait_key(m);
    case 1:
        if (!m.keyboard.has_key()) return 0;
        // Ctrl-Break stores code 0000; it is still a key, so it reads as -1.
        if (uint16_t code = classic_code(m.keyboard.peek())) return code;
        return -1;
    default: return 0;  // shift flags: the stand-in's keyboard has none held
    }
}
