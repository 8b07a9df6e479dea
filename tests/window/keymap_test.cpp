// The key mapping without a display: key and text events made by hand.
#include "host/window/keymap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using host::KeyModifiers;

constexpr KeyModifiers kPlain{};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kNum{.num_lock = true};

struct Case {
    SDL_Scancode key;
    KeyModifiers mods;
    int code;  // -1: the BIOS gives nothing
};

std::string hex(int code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", code);
    return buf;
}

TEST(KeyMap, BiosCodesOfTheUsBoard) {
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, kPlain, 0x011B}, {SDL_SCANCODE_ESCAPE, kShift, 0x011B},
        {SDL_SCANCODE_ESCAPE, kAlt, -1},
        {SDL_SCANCODE_SPACE, kPlain, 0x3920}, {SDL_SCANCODE_SPACE, kCtrl, 0x3920}, {SDL_SCANCODE_SPACE, kAlt, 0x3920},
        {SDL_SCANCODE_RETURN, kPlain, 0x1C0D}, {SDL_SCANCODE_RETURN, kCtrl, 0x1C0A}, {SDL_SCANCODE_RETURN, kAlt, -1},
        {SDL_SCANCODE_KP_ENTER, kPlain, 0x1C0D},
        {SDL_SCANCODE_BACKSPACE, kPlain, 0x0E08}, {SDL_SCANCODE_BACKSPACE, kShift, 0x0E08},
        {SDL_SCANCODE_BACKSPACE, kCtrl, 0x0E7F},
        {SDL_SCANCODE_TAB, kPlain, 0x0F09}, {SDL_SCANCODE_TAB, kShift, 0x0F00}, {SDL_SCANCODE_TAB, kCtrl, -1},
        // Function keys in all four columns, first, middle and last.
        {SDL_SCANCODE_F1, kPlain, 0x3B00}, {SDL_SCANCODE_F1, kShift, 0x5400}, {SDL_SCANCODE_F1, kCtrl, 0x5E00},
        {SDL_SCANCODE_F1, kAlt, 0x6800}, {SDL_SCANCODE_F3, kPlain, 0x3D00}, {SDL_SCANCODE_F5, kPlain, 0x3F00},
        {SDL_SCANCODE_F6, kPlain, 0x4000}, {SDL_SCANCODE_F7, kPlain, 0x4100}, {SDL_SCANCODE_F8, kPlain, 0x4200},
        {SDL_SCANCODE_F6, kShift, 0x5900}, {SDL_SCANCODE_F6, kCtrl, 0x6300}, {SDL_SCANCODE_F6, kAlt, 0x6D00},
        {SDL_SCANCODE_F10, kPlain, 0x4400}, {SDL_SCANCODE_F10, kShift, 0x5D00}, {SDL_SCANCODE_F10, kCtrl, 0x6700},
        {SDL_SCANCODE_F10, kAlt, 0x7100}, {SDL_SCANCODE_F11, kPlain, 0x8500}, {SDL_SCANCODE_F11, kShift, 0x8700},
        {SDL_SCANCODE_F12, kCtrl, 0x8A00}, {SDL_SCANCODE_F12, kAlt, 0x8C00},
        // The grey block ignores Shift and Num Lock.
        {SDL_SCANCODE_LEFT, kPlain, 0x4B00}, {SDL_SCANCODE_RIGHT, kShift, 0x4D00}, {SDL_SCANCODE_UP, kNum, 0x4800},
        {SDL_SCANCODE_DOWN, kPlain, 0x5000}, {SDL_SCANCODE_HOME, kPlain, 0x4700}, {SDL_SCANCODE_END, kPlain, 0x4F00},
        {SDL_SCANCODE_PAGEUP, kPlain, 0x4900}, {SDL_SCANCODE_PAGEDOWN, kPlain, 0x5100},
        {SDL_SCANCODE_INSERT, kPlain, 0x5200}, {SDL_SCANCODE_DELETE, kPlain, 0x5300},
        {SDL_SCANCODE_LEFT, kCtrl, 0x7300}, {SDL_SCANCODE_HOME, kCtrl, 0x7700}, {SDL_SCANCODE_UP, kCtrl, -1},
        {SDL_SCANCODE_LEFT, kAlt, -1},
        // The keypad: Num Lock and Shift each flip it between cursor and digit.
        {SDL_SCANCODE_KP_7, kPlain, 0x4700}, {SDL_SCANCODE_KP_7, kNum, 0x4737}, {SDL_SCANCODE_KP_7, kShift, 0x4737},
        {SDL_SCANCODE_KP_7, KeyModifiers{.shift = true, .num_lock = true}, 0x4700},
        {SDL_SCANCODE_KP_5, kPlain, -1}, {SDL_SCANCODE_KP_5, kNum, 0x4C35}, {SDL_SCANCODE_KP_PERIOD, kNum, 0x532E},
        {SDL_SCANCODE_KP_MINUS, kPlain, 0x4A2D}, {SDL_SCANCODE_KP_DIVIDE, kPlain, 0x352F},
        // Letters follow one rule; Caps Lock flips Shift for them alone.
        {SDL_SCANCODE_A, kPlain, 0x1E61}, {SDL_SCANCODE_A, kShift, 0x1E41}, {SDL_SCANCODE_A, kCtrl, 0x1E01},
        {SDL_SCANCODE_A, kAlt, 0x1E00}, {SDL_SCANCODE_Z, kPlain, 0x2C7A}, {SDL_SCANCODE_C, kCtrl, 0x2E03},
        {SDL_SCANCODE_Q, KeyModifiers{.caps_lock = true}, 0x1051},
        {SDL_SCANCODE_Q, KeyModifiers{.shift = true, .caps_lock = true}, 0x1071},
        {SDL_SCANCODE_1, KeyModifiers{.caps_lock = true}, 0x0231},
        // Alt over Ctrl over Shift.
        {SDL_SCANCODE_A, KeyModifiers{.shift = true, .ctrl = true, .alt = true}, 0x1E00},
        {SDL_SCANCODE_A, KeyModifiers{.shift = true, .ctrl = true}, 0x1E01},
        // Digits and punctuation.
        {SDL_SCANCODE_1, kPlain, 0x0231}, {SDL_SCANCODE_1, kShift, 0x0221}, {SDL_SCANCODE_1, kCtrl, -1},
        {SDL_SCANCODE_1, kAlt, 0x7800}, {SDL_SCANCODE_2, kShift, 0x0340}, {SDL_SCANCODE_2, kCtrl, 0x0300},
        {SDL_SCANCODE_6, kCtrl, 0x071E}, {SDL_SCANCODE_0, kPlain, 0x0B30}, {SDL_SCANCODE_0, kAlt, 0x8100},
        {SDL_SCANCODE_MINUS, kShift, 0x0C5F}, {SDL_SCANCODE_MINUS, kCtrl, 0x0C1F}, {SDL_SCANCODE_EQUALS, kAlt, 0x8300},
        {SDL_SCANCODE_LEFTBRACKET, kCtrl, 0x1A1B}, {SDL_SCANCODE_RIGHTBRACKET, kShift, 0x1B7D},
        {SDL_SCANCODE_BACKSLASH, kShift, 0x2B7C}, {SDL_SCANCODE_SEMICOLON, kShift, 0x273A},
        {SDL_SCANCODE_APOSTROPHE, kShift, 0x2822}, {SDL_SCANCODE_GRAVE, kShift, 0x297E},
        {SDL_SCANCODE_COMMA, kPlain, 0x332C}, {SDL_SCANCODE_PERIOD, kShift, 0x343E}, {SDL_SCANCODE_SLASH, kShift, 0x353F},
        {SDL_SCANCODE_SEMICOLON, kAlt, -1},
        // Keys the PC's board lacks, and modifiers alone.
        {SDL_SCANCODE_LSHIFT, kPlain, -1}, {SDL_SCANCODE_RCTRL, kCtrl, -1}, {SDL_SCANCODE_F13, kPlain, -1},
    };
    for (const Case& c : cases) {
        auto code = host::bios_code(c.key, c.mods);
        EXPECT_EQ(code ? int(*code) : -1, c.code)
            << SDL_GetScancodeName(c.key) << " s" << c.mods.shift << " c" << c.mods.ctrl << " a" << c.mods.alt
            << " n" << c.mods.num_lock << ": got " << (code ? hex(*code) : "none") << ", want " << hex(c.code);
    }
}

TEST(KeyMap, UsScanOfEveryPrintableCharacter) {
    // Each printable ASCII character is typed by some US key, and that key
    // types it back.
    for (int ch = 32; ch <= 126; ++ch) {
        uint8_t scan = host::us_scan_of(char(ch));
        ASSERT_NE(scan, 0) << "'" << char(ch) << "'";
        bool found = false;
        for (int sc = 0; sc < SDL_NUM_SCANCODES && !found; ++sc) {
            auto key = SDL_Scancode(sc);
            if (host::scan_code(key) != scan || !host::types_text(key, kPlain)) continue;
            for (KeyModifiers m : {kPlain, kShift}) {
                auto code = host::bios_code(key, m);
                if (code && *code == (scan << 8 | ch)) found = true;
            }
        }
        EXPECT_TRUE(found) << "'" << char(ch) << "' scan " << hex(scan);
    }
}

// Events as the host sends them.
SDL_Event key_down(SDL_Scancode sc, uint16_t mod = KMOD_NONE, SDL_Keycode sym = SDLK_UNKNOWN) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// Feeds the events and gathers every code they give.
std::vector<uint16_t> feed(std::initializer_list<SDL_Event> events) {
    host::KeyTranslator t;
    std::vector<uint16_t> codes;
    for (const SDL_Event& e : events)
        for (uint16_t c : t.translate(e)) codes.push_back(c);
    return codes;
}

using Codes = std::vector<uint16_t>;

TEST(KeyMap, TypingKeysTakeTheCharacterFromTheLayout) {
    // US: as the table.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_A), text("a"), key_down(SDL_SCANCODE_A, KMOD_LSHIFT), text("A")}),
              (Codes{0x1E61, 0x1E41}));
    // A German board: the key in the Y position types z, Shift+7 types /,
    // AltGr+Q types @; the scan byte stays the key's position.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_Y), text("z"), key_down(SDL_SCANCODE_7, KMOD_LSHIFT), text("/"),
                    key_down(SDL_SCANCODE_Q, KMOD_RALT), text("@")}),
              (Codes{0x157A, 0x082F, 0x1040}));
    // Held keys repeat as the host repeats them.
    SDL_Event repeat = key_down(SDL_SCANCODE_E);
    repeat.key.repeat = 1;
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_E), text("e"), repeat, text("e"), repeat, text("e")}),
              (Codes{0x1265, 0x1265, 0x1265}));
}

TEST(KeyMap, KeysGivenByCodeAreNotTypedAgainByTheirText) {
    // Space, Ctrl and left Alt combinations and the keypad come from the
    // table; the text the host may send after them is not a second key.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_SPACE), text(" "), key_down(SDL_SCANCODE_X, KMOD_LALT, SDLK_x), text("x"),
                    key_down(SDL_SCANCODE_KP_7, KMOD_NUM), text("7"), key_down(SDL_SCANCODE_C, KMOD_LCTRL, SDLK_c)}),
              (Codes{0x3920, 0x2D00, 0x4737, 0x2E03}));
    // Ctrl+letter follows the layout's letter on the key (the French A is
    // where the US Q is).
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_Q, KMOD_LCTRL, SDLK_a)}), (Codes{0x1001}));
    // Keys without text in between still come through.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_ESCAPE), key_down(SDL_SCANCODE_F6), key_down(SDL_SCANCODE_RETURN),
                    key_down(SDL_SCANCODE_BACKSPACE)}),
              (Codes{0x011B, 0x4000, 0x1C0D, 0x0E08}));
}

TEST(KeyMap, TextWithoutItsOwnKeyAndCharactersThePcCannotShow) {
    // A dead key types nothing; the composed character (not ASCII) is
    // dropped; the next key is not disturbed.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_EQUALS), key_down(SDL_SCANCODE_E), text("\xC3\xA9"),
                    key_down(SDL_SCANCODE_B), text("b")}),
              (Codes{0x3062}));
    // A dead key followed by space types the accent itself, on space's key.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_GRAVE), key_down(SDL_SCANCODE_SPACE), text("^")}), (Codes{0x395E}));
    // Text of an input method, with no key of its own, gets the US keys'
    // positions.
    EXPECT_EQ(feed({text("Hi!")}), (Codes{0x2348, 0x1769, 0x0221}));
    // A modifier pressed between key and text does not separate them.
    EXPECT_EQ(feed({key_down(SDL_SCANCODE_A), key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), text("a")}),
              (Codes{0x1E61}));
}

}  // namespace
