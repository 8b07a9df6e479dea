#pragma once
// A key pressed on the web page to BIOS codes, through the table the window
// types with (host/keys). The page sends the key's position (the browser's
// KeyboardEvent.code), the modifiers held and the key's value in the
// operator's layout (KeyboardEvent.key): a typing key takes its character
// from that value, every other key its code from the US board's table.
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/keys/bios_code.h"

namespace host {

// `mods`: the letters s (Shift), c (Ctrl), a (Alt), g (AltGr), n (Num
// Lock), l (Caps Lock); anything else is ignored.
KeyModifiers browser_modifiers(std::string_view mods);

// None for a modifier alone, a key the PC's board lacks, a dead key or a
// character the PC cannot show.
std::vector<uint16_t> browser_key(std::string_view code, KeyModifiers mods, std::string_view key);

}  // namespace host
