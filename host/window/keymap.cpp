#include "host/window/keymap.h"


namespace host {

// SDL's scan codes are the USB keyboard usages the shared table names.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_ESCAPE == 41 && SDL_SCANCODE_UP == 82 &&
              SDL_SCANCODE_NONUSBACKSLASH == 100);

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
    const KeyPosition* p = position_of_usage(key);
    return p ? p->scan : 0;
}

std::optional<uint16_t> bios_code(SDL_Scancode key, KeyModifiers mods, char letter) {
    return bios_code(position_of_usage(key), mods, letter);
}

bool types_text(SDL_Scancode key, KeyModifiers mods) { return types_text(position_of_usage(key), mods); }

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
