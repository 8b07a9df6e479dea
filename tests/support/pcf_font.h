#pragma once
// The X11 bitmap fonts Debian ships (/usr/share/fonts/X11/misc/*.pcf.gz),
// read from their own format: a table of contents of typed tables, of which
// the glyphs' metrics, their bitmaps and the character encoding are used.
// Each table's format word gives its byte order, bit order and row padding.
#include <cstdint>
#include <string>
#include <vector>

namespace hell {

struct PcfGlyph {
    int left = 0, right = 0;    // ink from `left` to `right` (exclusive) of the origin
    int width = 0;              // the advance to the next character
    int ascent = 0, descent = 0;
    std::vector<std::vector<bool>> rows;  // ascent + descent rows, top first; right - left each
};

struct PcfFont {
    // By character code (0-255); a code the font lacks has an empty glyph.
    std::vector<PcfGlyph> glyphs;
};

// Throws std::runtime_error naming the file when it cannot be read or is not
// a PCF font.
PcfFont read_pcf_font(const std::string& path);

}  // namespace hell
