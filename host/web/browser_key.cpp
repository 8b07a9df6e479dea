#include "host/web/browser_key.h"

#include <string>

namespace host {

namespace {

// The printable ASCII character that `key` is, or 0 when it is a name
// ("Enter", "Dead") or a character the PC's screen cannot show.
char single_character(std::string_view key) {
    const std::vector<char32_t> cps = decode_utf8(std::string(key).c_str());
    if (cps.size() != 1 || cps[0] < 32 || cps[0] > 126) return 0;
    return char(cps[0]);
}

}  // namespace

KeyModifiers browser_modifiers(std::string_view mods) {
    KeyModifiers k;
    for (char c : mods) {
        switch (c) {
        case 's': k.shift = true; break;
        case 'c': k.ctrl = true; break;
        case 'a': k.alt = true; break;
        case 'g': k.altgr = true; break;
        case 'n': k.num_lock = true; break;
        case 'l': k.caps_lock = true; break;
        default: break;
        }
    }
    // A browser reports AltGr with Ctrl (and Alt) held on some systems.
    if (k.altgr) k.ctrl = k.alt = false;
    return k;
}

std::vector<uint16_t> browser_key(std::string_view code, KeyModifiers mods, std::string_view key) {
    const KeyPosition* position = position_named(code);
    const char ch = single_character(key);
    if (!position) {
        // A key the table does not place (an input method's text): the US
        // key that types the character.
        if (ch && !mods.ctrl && !mods.alt) return {uint16_t(us_scan_of(ch) << 8 | uint8_t(ch))};
        return {};
    }
    if (types_text(position, mods)) {
        if (!ch) return {};
        return {uint16_t(position->scan << 8 | uint8_t(ch))};
    }
    const char letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ? ch : 0;
    if (std::optional<uint16_t> c = bios_code(position, mods, letter)) return {*c};
    return {};
}

}  // namespace host
