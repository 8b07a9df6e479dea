/*
 * Holds one fixed table of key positions and searches it from the top, by USB usage number or by
 * browser name. Both searches lead to the same entries, so a key from either source gets the same
 * scan code and extended flag. The modifiers have no entry and are not found.
 */
#include "host/keys/key_positions.h"

namespace host {

namespace {

// A scan code alone does not name a key: Numpad7 and Home are both 0x47, and only the extended
// flag tells them apart. Usages and names must stay unique, since the first match wins.
constexpr KeyPosition kPositions[] = {
    {41, "Escape", 0x01},
    {30, "Digit1", 0x02}, {31, "Digit2", 0x03}, {32, "Digit3", 0x04}, {33, "Digit4", 0x05},
    {34, "Digit5", 0x06}, {35, "Digit6", 0x07}, {36, "Digit7", 0x08}, {37, "Digit8", 0x09},
    {38, "Digit9", 0x0A}, {39, "Digit0", 0x0B}, {45, "Minus", 0x0C}, {46, "Equal", 0x0D},
    {42, "Backspace", 0x0E}, {43, "Tab", 0x0F},
    {20, "KeyQ", 0x10}, {26, "KeyW", 0x11}, {8, "KeyE", 0x12}, {21, "KeyR", 0x13},
    {23, "KeyT", 0x14}, {28, "KeyY", 0x15}, {24, "KeyU", 0x16}, {12, "KeyI", 0x17},
    {18, "KeyO", 0x18}, {19, "KeyP", 0x19}, {47, "BracketLeft", 0x1A},
    {48, "BracketRight", 0x1B}, {40, "Enter", 0x1C},
    {4, "KeyA", 0x1E}, {22, "KeyS", 0x1F}, {7, "KeyD", 0x20}, {9, "KeyF", 0x21},
    {10, "KeyG", 0x22}, {11, "KeyH", 0x23}, {13, "KeyJ", 0x24}, {14, "KeyK", 0x25},
    {15, "KeyL", 0x26}, {51, "Semicolon", 0x27}, {52, "Quote", 0x28},
    {53, "Backquote", 0x29}, {49, "Backslash", 0x2B},
    {29, "KeyZ", 0x2C}, {27, "KeyX", 0x2D}, {6, "KeyC", 0x2E}, {25, "KeyV", 0x2F},
    {5, "KeyB", 0x30}, {17, "KeyN", 0x31}, {16, "KeyM", 0x32}, {54, "Comma", 0x33},
    {55, "Period", 0x34}, {56, "Slash", 0x35}, {85, "NumpadMultiply", 0x37},
    {44, "Space", 0x39},
    {58, "F1", 0x3B}, {59, "F2", 0x3C}, {60, "F3", 0x3D}, {61, "F4", 0x3E},
    {62, "F5", 0x3F}, {63, "F6", 0x40}, {64, "F7", 0x41}, {65, "F8", 0x42},
    {66, "F9", 0x43}, {67, "F10", 0x44}, {68, "F11", 0x57}, {69, "F12", 0x58},
    {95, "Numpad7", 0x47}, {96, "Numpad8", 0x48}, {97, "Numpad9", 0x49},
    {86, "NumpadSubtract", 0x4A}, {92, "Numpad4", 0x4B}, {93, "Numpad5", 0x4C},
    {94, "Numpad6", 0x4D}, {87, "NumpadAdd", 0x4E}, {89, "Numpad1", 0x4F},
    {90, "Numpad2", 0x50}, {91, "Numpad3", 0x51}, {98, "Numpad0", 0x52},
    {99, "NumpadDecimal", 0x53},
    {100, "IntlBackslash", 0x56},
    {88, "NumpadEnter", 0x1C, true}, {84, "NumpadDivide", 0x35, true},
    {74, "Home", 0x47, true}, {82, "ArrowUp", 0x48, true}, {75, "PageUp", 0x49, true},
    {80, "ArrowLeft", 0x4B, true}, {79, "ArrowRight", 0x4D, true}, {77, "End", 0x4F, true},
    {81, "ArrowDown", 0x50, true}, {78, "PageDown", 0x51, true}, {73, "Insert", 0x52, true},
    {76, "Delete", 0x53, true},
};

}  // namespace

// The pointer leads into the static table and stays valid for the whole run. A negative or too
// large number simply matches nothing.
const KeyPosition* position_of_usage(int usage) {
    for (const KeyPosition& p : kPositions)
        if (p.usage == usage) return &p;
    return nullptr;
}

// Compares the characters exactly, case included: "KeyQ" is found, "keyq" gives nullptr.
const KeyPosition* position_named(std::string_view name) {
    for (const KeyPosition& p : kPositions)
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace host
