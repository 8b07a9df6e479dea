#pragma once
// From SDL's key events to BIOS codes (host/keys/bios_code.h). SDL sends the
// key first and the character it typed afterwards, and the two are joined
// here.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/keys/bios_code.h"

namespace host {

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
