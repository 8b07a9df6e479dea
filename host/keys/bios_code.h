#pragma once
// From a key at a position of the host's keyboard to what the PC's keyboard
// interrupt stores in the BIOS buffer: a 16-bit code, scan code high and
// character low. Keys that type a character take it from the operator's own
// layout (the host hands it over as text); every other key, and every key
// held with Ctrl or the left Alt, is looked up in the US board's table
// (bios_keys.h) by position. The right Alt is AltGr: it types the layout's
// third-level characters. The window and the web page both type this way.
#include <cstdint>
#include <optional>
#include <vector>

#include "host/keys/key_positions.h"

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

// The code the BIOS returns (INT 16h, AH = 00h) for the key at `key` (null:
// a key the PC's board lacks) on a US board with these modifiers; nothing
// for a key without a code in that service. `letter` is the letter the
// layout puts on the key (for Ctrl and Alt with letters), or 0 for the US
// letter at that position.
std::optional<uint16_t> bios_code(const KeyPosition* key, KeyModifiers mods, char letter = 0);

// Whether the key's character comes from the layout's text: a typing key
// without Ctrl or the left Alt.
bool types_text(const KeyPosition* key, KeyModifiers mods);

// The US key that types this printable ASCII character (32..126), as its
// scan code; 0 when none does.
uint8_t us_scan_of(char ch);

// The code points of a UTF-8 string; a malformed byte counts as one code
// point that is not ASCII.
std::vector<char32_t> decode_utf8(const char* s);

}  // namespace host
