#pragma once
// Switching the stand-in PC on: reads the PC's settings from the command
// line, sets up the host (window or headless), runs the program on the PC and
// returns the exit status for the shell.
#include <memory>
#include <vector>

#include "platform/dos.h"

int power_on(int argc, char** argv, void (*program)());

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
