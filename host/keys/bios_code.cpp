/*
 * Finds a key's entry in the US table by its position and turns it, with the modifiers held, into
 * a BIOS code. Two helpers go from characters instead: one to a scan code, one from UTF-8 to code
 * points.
 */
#include "host/keys/bios_code.h"

#include "platform/pc/bios_keys.h"

namespace host {

namespace {

const BiosKey* us_key_at(const KeyPosition* key) { return key ? us_key(key->scan, key->extended) : nullptr; }

}  // namespace

std::optional<uint16_t> bios_code(const KeyPosition* key, KeyModifiers mods, char letter) {
    const BiosKey* found = us_key_at(key);
    if (!found) return std::nullopt;
    // A copy, so the layout's letter can replace the table's codes.
    BiosKey k = *found;
    ShiftState state{mods.shift, mods.ctrl, mods.alt, mods.num_lock, mods.caps_lock};
    if (k.kind == KeyKind::letter) {
        // Ctrl and Alt with a letter: the letter the layout puts on the key.
        if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
        // With 'z' on the key of scan code 0x15, plain is 0x157A, shift 0x155A and ctrl 0x151A.
        if (letter >= 'a' && letter <= 'z') {
            const uint16_t scan = uint16_t(k.scan << 8);
            k.plain = uint16_t(scan | uint8_t(letter));
            k.shift = uint16_t(scan | uint8_t(letter - 'a' + 'A'));
            k.ctrl = uint16_t(scan | uint8_t(letter - 'a' + 1));
        }
    } else if (k.kind != KeyKind::typing) {
        // Off the typing keys, the right Alt is Alt as well.
        state.alt = state.alt || mods.altgr;
    }
    return us_code(k, state);
}

bool types_text(const KeyPosition* key, KeyModifiers mods) {
    // Ctrl held together with AltGr still types text.
    if (mods.alt || (mods.ctrl && !mods.altgr)) return false;
    const BiosKey* k = us_key_at(key);
    return k && (k->kind == KeyKind::letter || k->kind == KeyKind::typing);
}

uint8_t us_scan_of(char ch) {
    auto typing = us_key_typing(ch);
    return typing ? typing->key->scan : 0;
}

std::vector<char32_t> decode_utf8(const char* s) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char b = *p;
        // A continuation byte or 0xF8 and above cannot start a character and gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        ++p;
        int i = 0;
        // The closing NUL is no continuation byte, so a sequence cut short stops before it.
        for (; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
        out.push_back(i == extra ? cp : 0xFFFD);
    }
    return out;
}

}  // namespace host
