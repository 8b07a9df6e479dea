#include "host/window/keymap.h"

#include "platform/pc/bios_keys.h"

namespace host {

namespace {

// Where the PC's board has each key the host reports: its set 1 scan code,
// and whether the board sends it after E0.
struct Position {
    SDL_Scancode key;
    uint8_t scan;
    bool extended = false;
};

constexpr Position kPositions[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_HOME, 0x47, true}, {SDL_SCANCODE_UP, 0x48, true}, {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_LEFT, 0x4B, true}, {SDL_SCANCODE_RIGHT, 0x4D, true}, {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x50, true}, {SDL_SCANCODE_PAGEDOWN, 0x51, true}, {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, 0x53, true},
};

// The key of the US board at the host key's position; nullptr for a key the
// PC's board lacks and for the modifiers.
const BiosKey* key_at(SDL_Scancode key) {
    for (const Position& p : kPositions)
        if (p.key == key) return us_key(p.scan, p.extended);
    return nullptr;
}

// Appends the code points of a UTF-8 string; a malformed byte counts as
// one code point that is not ASCII.
std::vector<char32_t> decode_utf8(const char* s) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char b = *p;
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        ++p;
        int i = 0;
        for (; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
        out.push_back(i == extra ? cp : 0xFFFD);
    }
    return out;
}

}  // namespace

KeyModifiers modifiers_from_sdl(uint16_t m) {
    KeyModifiers k;
    k.shift = m & KMOD_SHIFT;
    k.ctrl = m & KMOD_CTRL;
    k.alt = m & KMOD_LALT;
    k.altgr = m & (KMOD_RALT | KMOD_MODE);
    k.num_lock = m & KMOD_NUM;
    k.caps_lock = m & KMOD_CAPS;
    return k;
}

uint8_t scan_code(SDL_Scancode key) {
    const BiosKey* k = key_at(key);
    return k ? k->scan : 0;
}

std::optional<uint16_t> bios_code(SDL_Scancode key, KeyModifiers mods, char letter) {
    const BiosKey* found = key_at(key);
    if (!found) return std::nullopt;
    BiosKey k = *found;
    ShiftState state{mods.shift, mods.ctrl, mods.alt, mods.num_lock, mods.caps_lock};
    if (k.kind == KeyKind::letter) {
        // Ctrl and Alt with a letter: the letter the layout puts on the key.
        if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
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

bool types_text(SDL_Scancode key, KeyModifiers mods) {
    if (mods.alt || (mods.ctrl && !mods.altgr)) return false;
    const BiosKey* k = key_at(key);
    return k && (k->kind == KeyKind::letter || k->kind == KeyKind::typing);
}

uint8_t us_scan_of(char ch) {
    auto typing = us_key_typing(ch);
    return typing ? typing->key->scan : 0;
}

std::vector<uint16_t> KeyTranslator::translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        return key_down(event.key);
    case SDL_TEXTINPUT:
        return text(event.text.text);
    default:
        return {};
    }
}

std::vector<uint16_t> KeyTranslator::key_down(const SDL_KeyboardEvent& key) {
    SDL_Scancode sc = key.keysym.scancode;
    KeyModifiers mods = modifiers_from_sdl(key.keysym.mod);
    uint8_t scan = scan_code(sc);
    if (scan == 0) return {};  // a modifier alone, or a key the PC lacks
    if (types_text(sc, mods)) {
        // The character follows as text, in the operator's layout.
        pending_ = true;
        pending_scan_ = scan;
        swallow_text_ = false;
        return {};
    }
    pending_ = false;
    // The host may still type this key's character (the keypad, Alt+letter):
    // it is already in the code.
    swallow_text_ = true;
    SDL_Keycode sym = key.keysym.sym;
    char letter = (sym >= SDLK_a && sym <= SDLK_z) ? char(sym) : 0;
    if (auto code = bios_code(sc, mods, letter)) return {*code};
    return {};
}

std::vector<uint16_t> KeyTranslator::text(const char* utf8) {
    std::vector<uint16_t> codes;
    if (swallow_text_ && !pending_) {
        swallow_text_ = false;
        return codes;
    }
    swallow_text_ = false;
    for (char32_t cp : decode_utf8(utf8)) {
        // Text without a key press of its own (an input method, a compose
        // sequence) gets the position of the US key for that character.
        uint8_t scan = pending_ ? pending_scan_ : 0;
        pending_ = false;
        // The PC's screen and the program speak ASCII; other characters
        // have no code it could use.
        if (cp < 32 || cp > 126) continue;
        if (scan == 0) scan = us_scan_of(char(cp));
        codes.push_back(uint16_t(scan << 8 | cp));
    }
    return codes;
}

}  // namespace host
