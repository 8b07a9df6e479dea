#pragma once
// The bitmap faces the reader's bank is built on besides the program's own
// font (made by scripts/make-known-faces; see known_faces.cpp).
#include <cstddef>
#include <cstdint>

namespace host {

struct KnownFace {
    const char* name;
    // [i]: the width of the cell of kReadableCharacters[i], 0 for none.
    const uint8_t* widths;
    // The cells' columns one after another, 14 values each (bit k the k-th
    // value sent, the bottom row first).
    const uint16_t* columns;
};

extern const KnownFace kKnownFaces[];
extern const size_t kKnownFaceCount;

}  // namespace host
