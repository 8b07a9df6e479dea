#pragma once
// What DOS holds for one power-on of the PC: made by whoever switches the PC
// on (the host's power-on, or a test), right after the machine.
#include <memory>
#include <vector>

#include "platform/dos.h"

namespace pc {
class Machine;
}

namespace dos {

// DOS booted on the current machine: it holds everything DOS, the BIOS and
// the C runtime keep for one power-on (the console's window and cursor, the
// graphics state) and every PerPowerOn of the program. Power-on makes one
// right after the machine and drops it before the machine goes, so every
// power-on, and every test that does the same, starts clean. The last boot
// made that still exists is the one in force; it serves only the machine it
// was made on.
class Boot {
public:
    Boot();
    ~Boot();
    Boot(const Boot&) = delete;
    Boot& operator=(const Boot&) = delete;

private:
    friend std::unique_ptr<detail::Resident>& detail::resident(size_t index);

    pc::Machine* machine_;
    std::vector<std::unique_ptr<detail::Resident>> residents_;
    Boot* previous_;
};

}  // namespace dos
