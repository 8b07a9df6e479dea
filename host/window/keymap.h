#pragma once
// From the host's key events to what the PC's keyboard interrupt stores in
// the BIOS buffer: a 16-bit code, scan code high (the key's position on a
// 101/102-key board, set 1 make code) and character low.
//
// Keys that type a character (letters, digits, punctuation) take their
// character from the operator's own layout: the host sends the key first and
// the character it typed afterwards, and the two are joined here. Every
// other key, and every key held with Ctrl or the left Alt, is looked up in
// the US board's table (bios_keys.h) by position. The right Alt is AltGr: it
// types the layout's third-level characters.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace host {

// The modifiers as the BIOS sees them.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;       // the left Alt (the right one is AltGr for typing keys)
    bool altgr = false;     // the right Alt
    bool num_lock = false;
    bool caps_lock = false;
};

KeyModifiers modifiers_from_sdl(uint16_t sdl_mod);

// Set 1 make code of the key at this position, 0 for a key the PC's board
// does not have.
uint8_t scan_code(SDL_Scancode key);

// The code the BIOS returns (INT 16h, AH = 00h) for this key on a US board
// with these modifiers; nothing for a modifier alone, for a key without a
// code in that service, and for keys the PC's board lacks. `letter` is the
// letter the layout puts on the key (for Ctrl and Alt with letters), or 0 for
// the US letter at that position.
std::optional<uint16_t> bios_code(SDL_Scancode key, KeyModifiers mods, char letter = 0);

// Whether the key's character comes from the layout's text: a typing key
// without Ctrl or the left Alt.
bool types_text(SDL_Scancode key, KeyModifiers mods);

// The US key that types this printable ASCII character (32..126), as its
// scan code; 0 when none does.
uint8_t us_scan_of(char ch);

// Joins the host's key and text events into BIOS codes. Pure: no display,
// no SDL calls; tests feed it events made by hand.
class KeyTranslator {
public:
    // The codes for one event (usually none or one).
    std::vector<uint16_t> translate(const SDL_Event& event);

private:
    std::vector<uint16_t> key_down(const SDL_KeyboardEvent& key);
    std::vector<uint16_t> text(const char* utf8);

    // The position of a typing key pressed whose character is still to come.
    uint8_t pending_scan_ = 0;
    bool pending_ = false;
    // A key already given by its code whose own text, if the host sends any,
    // must not be typed a second time (space, Alt+letter, the keypad).
    bool swallow_text_ = false;
};

}  // namespace host
