#pragma once
// The keys of the US 101/102-key board with the codes the BIOS keyboard
// service returns for them (INT 16h, AH = 00h): scan code high (the key's
// position, its set 1 make code), character low. Every host that types into
// the PC goes through this one table: the window maps its key events onto
// these keys, the script and the tests type through them.
#include <cstdint>
#include <optional>

namespace host {

// How a key's code depends on the shift states.
enum class KeyKind : uint8_t {
    letter,  // a-z: Shift or Caps Lock (not both) gives the capital
    typing,  // types a character: the plain and Shift columns
    fixed,   // plain, Shift, Ctrl, Alt columns as they stand
    keypad,  // the digit column when Num Lock and Shift disagree
    grey,    // the cursor block: its plain code whatever Shift and Num Lock say
};

// One key and its codes, 0 where the BIOS gives nothing for that
// combination. For the keypad, `shift` is the digit column.
struct BiosKey {
    uint8_t scan = 0;  // 0: the board has no key there
    KeyKind kind = KeyKind::fixed;
    uint16_t plain = 0, shift = 0, ctrl = 0, alt = 0;
};

// The shift states the BIOS reads a key with.
struct ShiftState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool num_lock = false;
    bool caps_lock = false;
};

// The key with this set 1 scan code; `extended` for the keys the board
// sends after the E0 prefix (the grey cursor block, the keypad's / and
// Enter), which share their scan codes with keypad and main keys. nullptr
// where the board has no such key.
const BiosKey* us_key(uint8_t scan, bool extended = false);

// The key's code with these shift states, Alt over Ctrl over Shift;
// nothing where the BIOS gives none.
std::optional<uint16_t> us_code(const BiosKey& key, ShiftState state);

// The key that types this printable ASCII character (32..126), and whether
// it takes Shift; nothing for any other character.
struct TypingKey {
    const BiosKey* key;
    bool shift;
};
std::optional<TypingKey> us_key_typing(char ch);

}  // namespace host
