#pragma once
// The keys of the host's keyboard that the PC's 101/102-key board has, by
// position: the USB keyboard usage that names a position (which SDL's scan
// codes are), the name a web browser gives the same position
// (KeyboardEvent.code), and the set 1 make code the PC's board sends there,
// after E0 for the keys the 84-key board did not have.
#include <cstdint>
#include <string_view>

namespace host {

struct KeyPosition {
    uint16_t usage;        // USB HID usage page 7
    const char* name;      // the browser's code
    uint8_t scan;          // set 1 make code
    bool extended = false; // sent after E0
};

// nullptr for a position the PC's board lacks and for the modifiers.
const KeyPosition* position_of_usage(int usage);
const KeyPosition* position_named(std::string_view name);

}  // namespace host
