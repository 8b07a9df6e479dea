#include "platform/pc/bios_keys.h"

#include <array>
#include <initializer_list>

namespace host {

namespace {

constexpr uint16_t kNone = 0;  // the BIOS service gives nothing for this combination

// A letter key: the letter, its capital, its control character (Ctrl+A is
// 1), and for Alt the scan code alone.
constexpr BiosKey letter(uint8_t scan, char lower) {
    const uint16_t s = uint16_t(scan << 8);
    return {scan, KeyKind::letter, uint16_t(s | uint8_t(lower)), uint16_t(s | uint8_t(lower - 'a' + 'A')),
            uint16_t(s | uint8_t(lower - 'a' + 1)), s};
}

using ByScan = std::array<BiosKey, 128>;  // set 1 make codes are below 0x80

constexpr ByScan by_scan(std::initializer_list<BiosKey> keys) {
    ByScan table{};
    for (const BiosKey& k : keys) table[k.scan] = k;
    return table;
}

// The main block, the function keys and the keypad, by scan code.
constexpr ByScan kKeys = by_scan({
    {0x01, KeyKind::fixed, 0x011B, 0x011B, 0x011B, kNone},  // Esc
    {0x02, KeyKind::typing, 0x0231, 0x0221, kNone, 0x7800},  // 1 !
    {0x03, KeyKind::typing, 0x0332, 0x0340, 0x0300, 0x7900},  // 2 @
    {0x04, KeyKind::typing, 0x0433, 0x0423, kNone, 0x7A00},  // 3 #
    {0x05, KeyKind::typing, 0x0534, 0x0524, kNone, 0x7B00},  // 4 $
    {0x06, KeyKind::typing, 0x0635, 0x0625, kNone, 0x7C00},  // 5 %
    {0x07, KeyKind::typing, 0x0736, 0x075E, 0x071E, 0x7D00},  // 6 ^
    {0x08, KeyKind::typing, 0x0837, 0x0826, kNone, 0x7E00},  // 7 &
    {0x09, KeyKind::typing, 0x0938, 0x092A, kNone, 0x7F00},  // 8 *
    {0x0A, KeyKind::typing, 0x0A39, 0x0A28, kNone, 0x8000},  // 9 (
    {0x0B, KeyKind::typing, 0x0B30, 0x0B29, kNone, 0x8100},  // 0 )
    {0x0C, KeyKind::typing, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // - _
    {0x0D, KeyKind::typing, 0x0D3D, 0x0D2B, kNone, 0x8300},  // = +
    {0x0E, KeyKind::fixed, 0x0E08, 0x0E08, 0x0E7F, kNone},  // Backspace
    {0x0F, KeyKind::fixed, 0x0F09, 0x0F00, kNone, kNone},  // Tab
    letter(0x10, 'q'), letter(0x11, 'w'), letter(0x12, 'e'), letter(0x13, 'r'), letter(0x14, 't'),
    letter(0x15, 'y'), letter(0x16, 'u'), letter(0x17, 'i'), letter(0x18, 'o'), letter(0x19, 'p'),
    {0x1A, KeyKind::typing, 0x1A5B, 0x1A7B, 0x1A1B, kNone},  // [ {
    {0x1B, KeyKind::typing, 0x1B5D, 0x1B7D, 0x1B1D, kNone},  // ] }
    {0x1C, KeyKind::fixed, 0x1C0D, 0x1C0D, 0x1C0A, kNone},  // Enter
    letter(0x1E, 'a'), letter(0x1F, 's'), letter(0x20, 'd'), letter(0x21, 'f'), letter(0x22, 'g'),
    letter(0x23, 'h'), letter(0x24, 'j'), letter(0x25, 'k'), letter(0x26, 'l'),
    {0x27, KeyKind::typing, 0x273B, 0x273A, kNone, kNone},  // ; :
    {0x28, KeyKind::typing, 0x2827, 0x2822, kNone, kNone},  // ' "
    {0x29, KeyKind::typing, 0x2960, 0x297E, kNone, kNone},  // ` ~
    {0x2B, KeyKind::typing, 0x2B5C, 0x2B7C, 0x2B1C, kNone},  // \ |
    letter(0x2C, 'z'), letter(0x2D, 'x'), letter(0x2E, 'c'), letter(0x2F, 'v'), letter(0x30, 'b'),
    letter(0x31, 'n'), letter(0x32, 'm'),
    {0x33, KeyKind::typing, 0x332C, 0x333C, kNone, kNone},  // , <
    {0x34, KeyKind::typing, 0x342E, 0x343E, kNone, kNone},  // . >
    {0x35, KeyKind::typing, 0x352F, 0x353F, kNone, kNone},  // / ?
    {0x37, KeyKind::keypad, 0x372A, 0x372A, kNone, kNone},  // keypad *
    {0x39, KeyKind::typing, 0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0x3B, KeyKind::fixed, 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C, KeyKind::fixed, 0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D, KeyKind::fixed, 0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E, KeyKind::fixed, 0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F, KeyKind::fixed, 0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x40, KeyKind::fixed, 0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x41, KeyKind::fixed, 0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x42, KeyKind::fixed, 0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x43, KeyKind::fixed, 0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x44, KeyKind::fixed, 0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x47, KeyKind::keypad, 0x4700, 0x4737, 0x7700, kNone},  // keypad 7 Home
    {0x48, KeyKind::keypad, 0x4800, 0x4838, kNone, kNone},  // keypad 8 Up
    {0x49, KeyKind::keypad, 0x4900, 0x4939, 0x8400, kNone},  // keypad 9 PgUp
    {0x4A, KeyKind::keypad, 0x4A2D, 0x4A2D, kNone, kNone},  // keypad -
    {0x4B, KeyKind::keypad, 0x4B00, 0x4B34, 0x7300, kNone},  // keypad 4 Left
    {0x4C, KeyKind::keypad, kNone, 0x4C35, kNone, kNone},  // keypad 5
    {0x4D, KeyKind::keypad, 0x4D00, 0x4D36, 0x7400, kNone},  // keypad 6 Right
    {0x4E, KeyKind::keypad, 0x4E2B, 0x4E2B, kNone, kNone},  // keypad +
    {0x4F, KeyKind::keypad, 0x4F00, 0x4F31, 0x7500, kNone},  // keypad 1 End
    {0x50, KeyKind::keypad, 0x5000, 0x5032, kNone, kNone},  // keypad 2 Down
    {0x51, KeyKind::keypad, 0x5100, 0x5133, 0x7600, kNone},  // keypad 3 PgDn
    {0x52, KeyKind::keypad, 0x5200, 0x5230, kNone, kNone},  // keypad 0 Ins
    {0x53, KeyKind::keypad, 0x5300, 0x532E, kNone, kNone},  // keypad . Del
    // The 102nd key, between left Shift and Z; \ and | on a US 102-key board.
    {0x56, KeyKind::typing, 0x565C, 0x567C, kNone, kNone},
    {0x57, KeyKind::fixed, 0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x58, KeyKind::fixed, 0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
});

// The keys sent after E0. The keypad's Enter and / are handed to old
// programs as the main block's; the grey block gives the keypad's cursor
// codes.
constexpr ByScan kExtendedKeys = by_scan({
    {0x1C, KeyKind::keypad, 0x1C0D, 0x1C0D, 0x1C0A, kNone},  // keypad Enter
    {0x35, KeyKind::keypad, 0x352F, 0x352F, kNone, kNone},  // keypad /
    {0x47, KeyKind::grey, 0x4700, 0x4700, 0x7700, kNone},  // Home
    {0x48, KeyKind::grey, 0x4800, 0x4800, kNone, kNone},  // Up
    {0x49, KeyKind::grey, 0x4900, 0x4900, 0x8400, kNone},  // PgUp
    {0x4B, KeyKind::grey, 0x4B00, 0x4B00, 0x7300, kNone},  // Left
    {0x4D, KeyKind::grey, 0x4D00, 0x4D00, 0x7400, kNone},  // Right
    {0x4F, KeyKind::grey, 0x4F00, 0x4F00, 0x7500, kNone},  // End
    {0x50, KeyKind::grey, 0x5000, 0x5000, kNone, kNone},  // Down
    {0x51, KeyKind::grey, 0x5100, 0x5100, 0x7600, kNone},  // PgDn
    {0x52, KeyKind::grey, 0x5200, 0x5200, kNone, kNone},  // Ins
    {0x53, KeyKind::grey, 0x5300, 0x5300, kNone, kNone},  // Del
});

std::optional<uint16_t> present(uint16_t code) {
    if (code == kNone) return std::nullopt;
    return code;
}

}  // namespace

const BiosKey* us_key(uint8_t scan, bool extended) {
    if (scan >= kKeys.size()) return nullptr;
    const BiosKey& k = (extended ? kExtendedKeys : kKeys)[scan];
    return k.scan ? &k : nullptr;
}

std::optional<uint16_t> us_code(const BiosKey& key, ShiftState s) {
    if (s.alt) return present(key.alt);
    if (s.ctrl) return present(key.ctrl);
    switch (key.kind) {
    case KeyKind::letter: return present(s.shift != s.caps_lock ? key.shift : key.plain);
    case KeyKind::keypad: return present(s.num_lock != s.shift ? key.shift : key.plain);
    case KeyKind::grey: return present(key.plain);
    default: return present(s.shift ? key.shift : key.plain);
    }
}

std::optional<TypingKey> us_key_typing(char ch) {
    for (const BiosKey& k : kKeys) {
        if (k.kind != KeyKind::letter && k.kind != KeyKind::typing) continue;
        if (uint8_t(k.plain) == uint8_t(ch)) return TypingKey{&k, false};
        if (uint8_t(k.shift) == uint8_t(ch)) return TypingKey{&k, true};
    }
    return std::nullopt;
}

}  // namespace host
