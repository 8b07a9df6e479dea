#pragma once
// A stand-in PC for tests that run the program's own code: a fresh machine
// on the simulated clock with DOS booted on it,
// and a scratch directory as the current directory (CALLSIGN.TXT lives
// there), which is removed again afterwards.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/power.h"

namespace testing_support {

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

struct ProgramMachine {
    explicit ProgramMachine(pc::MachineConfig config = {});
    // Puts key codes into the BIOS buffer (at most 15 fit at once).
    void type(const std::vector<uint16_t>& codes);
    // Puts the keys of plain text (letters, digits, '/', space, Enter as \n)
    // into the BIOS buffer.
    void type(const std::string& text);
    // The row of the text screen (counted from 1), trailing blanks removed.
    std::string row(int row1) const;

    ScratchDirectory directory;
    pc::Machine machine;
    dos::Boot boot;
};

// The BIOS key code of a plain US-keyboard character.
uint16_t key_code(char c);

}  // namespace testing_support
