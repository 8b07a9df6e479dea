#pragma once
#include <cstdint>
#include <vector>

namespace pc {

// Faults a PC can have, for the program's error paths: none by default. The
// machine holds one set (MachineConfig::faults, or Machine::faults() while it
// runs) and the chips read it when the fault would show; a one-time fault is
// used up when it happens.
struct Faults {
    // Bytes the DSP left in its output buffer, read ahead of its next own
    // reply (the 0xAA after a reset, a version); a reset does not clear them.
    std::vector<uint8_t> dsp_leftover_bytes;
    // A DSP that never finishes its start-up: no 0xAA after a reset.
    bool dsp_never_starts = false;
    // A BIOS that refuses mode 12h, as on a PC without VGA graphics.
    bool no_graphics_mode = false;
    // The next n DOS memory allocations fail, as when memory has run out.
    int failing_allocations = 0;
};

}  // namespace pc
