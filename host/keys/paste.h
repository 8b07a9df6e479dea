#pragma once
// Text pasted into the window (Shift+Insert, the middle mouse button), typed
// into the PC as the US keys that type its characters.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Paste {
    // The program's line takes 78 characters: more would be typed blind
    // into a line that drops them.
    static constexpr size_t kLimit = 78;

    std::vector<uint16_t> codes;  // BIOS codes, at most kLimit
    size_t printable = 0;         // the text's printable characters, typed or not
};

// The printable ASCII characters of `utf8` (null: none); every other
// character (line ends, tabs, what the PC's screen cannot show) is left out.
Paste paste_of(const char* utf8);

// What the window's title says of a paste cut short; empty for one typed
// whole.
std::string paste_note(const Paste& paste);

}  // namespace host
