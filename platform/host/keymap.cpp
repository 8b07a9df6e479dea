#include "platform/host/keymap.h"

#include <array>

namespace host {

namespace {

// How a key's code depends on the modifiers.
enum class Kind : uint8_t {
    typing,  // types a character: the layout's when no Ctrl or left Alt is held
    fixed,   // plain, Shift, Ctrl, Alt columns as they stand
    keypad,  // the digit column when Num Lock and Shift disagree
    grey,    // the cursor block: the keypad's plain codes whatever Shift and Num Lock say
};

constexpr uint16_t kNone = 0;  // the BIOS service gives nothing for this key

struct KeyEntry {
    SDL_Scancode key;
    uint8_t scan;
    Kind kind;
    uint16_t plain, shift, ctrl, alt;  // for the keypad, `shift` is the digit column
};

// The BIOS codes of the US 101/102-key board (INT 16h, AH = 00h). Letters
// follow one rule and are in their own table below.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, Kind::fixed, 0x011B, 0x011B, 0x011B, kNone},
    {SDL_SCANCODE_1, 0x02, Kind::typing, 0x0231, 0x0221, kNone, 0x7800},
    {SDL_SCANCODE_2, 0x03, Kind::typing, 0x0332, 0x0340, 0x0300, 0x7900},
    {SDL_SCANCODE_3, 0x04, Kind::typing, 0x0433, 0x0423, kNone, 0x7A00},
    {SDL_SCANCODE_4, 0x05, Kind::typing, 0x0534, 0x0524, kNone, 0x7B00},
    {SDL_SCANCODE_5, 0x06, Kind::typing, 0x0635, 0x0625, kNone, 0x7C00},
    {SDL_SCANCODE_6, 0x07, Kind::typing, 0x0736, 0x075E, 0x071E, 0x7D00},
    {SDL_SCANCODE_7, 0x08, Kind::typing, 0x0837, 0x0826, kNone, 0x7E00},
    {SDL_SCANCODE_8, 0x09, Kind::typing, 0x0938, 0x092A, kNone, 0x7F00},
    {SDL_SCANCODE_9, 0x0A, Kind::typing, 0x0A39, 0x0A28, kNone, 0x8000},
    {SDL_SCANCODE_0, 0x0B, Kind::typing, 0x0B30, 0x0B29, kNone, 0x8100},
    {SDL_SCANCODE_MINUS, 0x0C, Kind::typing, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {SDL_SCANCODE_EQUALS, 0x0D, Kind::typing, 0x0D3D, 0x0D2B, kNone, 0x8300},
    {SDL_SCANCODE_BACKSPACE, 0x0E, Kind::fixed, 0x0E08, 0x0E08, 0x0E7F, kNone},
    {SDL_SCANCODE_TAB, 0x0F, Kind::fixed, 0x0F09, 0x0F00, kNone, kNone},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, Kind::typing, 0x1A5B, 0x1A7B, 0x1A1B, kNone},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, Kind::typing, 0x1B5D, 0x1B7D, 0x1B1D, kNone},
    {SDL_SCANCODE_RETURN, 0x1C, Kind::fixed, 0x1C0D, 0x1C0D, 0x1C0A, kNone},
    {SDL_SCANCODE_SEMICOLON, 0x27, Kind::typing, 0x273B, 0x273A, kNone, kNone},
    {SDL_SCANCODE_APOSTROPHE, 0x28, Kind::typing, 0x2827, 0x2822, kNone, kNone},
    {SDL_SCANCODE_GRAVE, 0x29, Kind::typing, 0x2960, 0x297E, kNone, kNone},
    {SDL_SCANCODE_BACKSLASH, 0x2B, Kind::typing, 0x2B5C, 0x2B7C, 0x2B1C, kNone},
    {SDL_SCANCODE_COMMA, 0x33, Kind::typing, 0x332C, 0x333C, kNone, kNone},
    {SDL_SCANCODE_PERIOD, 0x34, Kind::typing, 0x342E, 0x343E, kNone, kNone},
    {SDL_SCANCODE_SLASH, 0x35, Kind::typing, 0x352F, 0x353F, kNone, kNone},
    {SDL_SCANCODE_SPACE, 0x39, Kind::typing, 0x3920, 0x3920, 0x3920, 0x3920},
    // The 102nd key, between left Shift and Z; \ and | on a US 102-key board.
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, Kind::typing, 0x565C, 0x567C, kNone, kNone},

    {SDL_SCANCODE_F1, 0x3B, Kind::fixed, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {SDL_SCANCODE_F2, 0x3C, Kind::fixed, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {SDL_SCANCODE_F3, 0x3D, Kind::fixed, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {SDL_SCANCODE_F4, 0x3E, Kind::fixed, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {SDL_SCANCODE_F5, 0x3F, Kind::fixed, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {SDL_SCANCODE_F6, 0x40, Kind::fixed, 0x4000, 0x5900, 0x6300, 0x6D00},
    {SDL_SCANCODE_F7, 0x41, Kind::fixed, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {SDL_SCANCODE_F8, 0x42, Kind::fixed, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {SDL_SCANCODE_F9, 0x43, Kind::fixed, 0x4300, 0x5C00, 0x6600, 0x7000},
    {SDL_SCANCODE_F10, 0x44, Kind::fixed, 0x4400, 0x5D00, 0x6700, 0x7100},
    {SDL_SCANCODE_F11, 0x57, Kind::fixed, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x58, Kind::fixed, 0x8600, 0x8800, 0x8A00, 0x8C00},

    {SDL_SCANCODE_KP_7, 0x47, Kind::keypad, 0x4700, 0x4737, 0x7700, kNone},
    {SDL_SCANCODE_KP_8, 0x48, Kind::keypad, 0x4800, 0x4838, kNone, kNone},
    {SDL_SCANCODE_KP_9, 0x49, Kind::keypad, 0x4900, 0x4939, 0x8400, kNone},
    {SDL_SCANCODE_KP_4, 0x4B, Kind::keypad, 0x4B00, 0x4B34, 0x7300, kNone},
    {SDL_SCANCODE_KP_5, 0x4C, Kind::keypad, kNone, 0x4C35, kNone, kNone},
    {SDL_SCANCODE_KP_6, 0x4D, Kind::keypad, 0x4D00, 0x4D36, 0x7400, kNone},
    {SDL_SCANCODE_KP_1, 0x4F, Kind::keypad, 0x4F00, 0x4F31, 0x7500, kNone},
    {SDL_SCANCODE_KP_2, 0x50, Kind::keypad, 0x5000, 0x5032, kNone, kNone},
    {SDL_SCANCODE_KP_3, 0x51, Kind::keypad, 0x5100, 0x5133, 0x7600, kNone},
    {SDL_SCANCODE_KP_0, 0x52, Kind::keypad, 0x5200, 0x5230, kNone, kNone},
    {SDL_SCANCODE_KP_PERIOD, 0x53, Kind::keypad, 0x5300, 0x532E, kNone, kNone},
    {SDL_SCANCODE_KP_MINUS, 0x4A, Kind::keypad, 0x4A2D, 0x4A2D, kNone, kNone},
    {SDL_SCANCODE_KP_PLUS, 0x4E, Kind::keypad, 0x4E2B, 0x4E2B, kNone, kNone},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, Kind::keypad, 0x372A, 0x372A, kNone, kNone},
    // Keypad / and Enter are extended keys; the BIOS hands them to old
    // programs as the main block's / and Enter.
    {SDL_SCANCODE_KP_DIVIDE, 0x35, Kind::keypad, 0x352F, 0x352F, kNone, kNone},
    {SDL_SCANCODE_KP_ENTER, 0x1C, Kind::keypad, 0x1C0D, 0x1C0D, 0x1C0A, kNone},

    {SDL_SCANCODE_INSERT, 0x52, Kind::grey, 0x5200, 0x5200, kNone, kNone},
    {SDL_SCANCODE_DELETE, 0x53, Kind::grey, 0x5300, 0x5300, kNone, kNone},
    {SDL_SCANCODE_HOME, 0x47, Kind::grey, 0x4700, 0x4700, 0x7700, kNone},
    {SDL_SCANCODE_END, 0x4F, Kind::grey, 0x4F00, 0x4F00, 0x7500, kNone},
    {SDL_SCANCODE_PAGEUP, 0x49, Kind::grey, 0x4900, 0x4900, 0x8400, kNone},
    {SDL_SCANCODE_PAGEDOWN, 0x51, Kind::grey, 0x5100, 0x5100, 0x7600, kNone},
    {SDL_SCANCODE_UP, 0x48, Kind::grey, 0x4800, 0x4800, kNone, kNone},
    {SDL_SCANCODE_LEFT, 0x4B, Kind::grey, 0x4B00, 0x4B00, 0x7300, kNone},
    {SDL_SCANCODE_RIGHT, 0x4D, Kind::grey, 0x4D00, 0x4D00, 0x7400, kNone},
    {SDL_SCANCODE_DOWN, 0x50, Kind::grey, 0x5000, 0x5000, kNone, kNone},
};

struct LetterEntry {
    SDL_Scancode key;
    uint8_t scan;
};

// Scan codes of the letters, 'a' first.
constexpr LetterEntry kLetters[26] = {
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_Z, 0x2C},
};

const KeyEntry* find_key(SDL_Scancode key) {
    for (const KeyEntry& e : kKeys)
        if (e.key == key) return &e;
    return nullptr;
}

int find_letter(SDL_Scancode key) {
    for (int i = 0; i < 26; ++i)
        if (kLetters[i].key == key) return i;
    return -1;
}

std::optional<uint16_t> present(uint16_t code) {
    if (code == kNone) return std::nullopt;
    return code;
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
    if (int i = find_letter(key); i >= 0) return kLetters[i].scan;
    if (const KeyEntry* e = find_key(key)) return e->scan;
    return 0;
}

std::optional<uint16_t> bios_code(SDL_Scancode key, KeyModifiers mods, char letter) {
    if (int i = find_letter(key); i >= 0) {
        uint16_t scan = uint16_t(kLetters[i].scan << 8);
        char lower = (letter >= 'a' && letter <= 'z') ? letter
                     : (letter >= 'A' && letter <= 'Z') ? char(letter - 'A' + 'a')
                                                        : char('a' + i);
        if (mods.alt) return scan;
        if (mods.ctrl) return uint16_t(scan | (lower - 'a' + 1));
        bool upper = mods.shift != mods.caps_lock;
        return uint16_t(scan | uint8_t(upper ? lower - 'a' + 'A' : lower));
    }
    const KeyEntry* e = find_key(key);
    if (!e) return std::nullopt;
    // Off the typing keys, the right Alt is Alt as well.
    bool alt = mods.alt || (mods.altgr && e->kind != Kind::typing);
    if (alt) return present(e->alt);
    if (mods.ctrl) return present(e->ctrl);
    switch (e->kind) {
    case Kind::keypad:
        return present(mods.num_lock != mods.shift ? e->shift : e->plain);
    case Kind::grey:
        return present(e->plain);
    default:
        return present(mods.shift ? e->shift : e->plain);
    }
}

bool types_text(SDL_Scancode key, KeyModifiers mods) {
    if (mods.alt || (mods.ctrl && !mods.altgr)) return false;
    if (find_letter(key) >= 0) return true;
    const KeyEntry* e = find_key(key);
    return e && e->kind == Kind::typing;
}

uint8_t us_scan_of(char ch) {
    if (ch >= 'a' && ch <= 'z') return kLetters[ch - 'a'].scan;
    if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'].scan;
    for (const KeyEntry& e : kKeys) {
        if (e.kind != Kind::typing) continue;
        if ((e.plain & 0xFF) == uint8_t(ch) || (e.shift & 0xFF) == uint8_t(ch)) return e.scan;
    }
    return 0;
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
