#include "support/program_machine.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/conio.h"
#include "platform/graphics.h"

namespace testing_support {

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/zavuziza-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

ProgramMachine::ProgramMachine(pc::MachineConfig config) : machine(std::move(config)) {
    console::reset();
    graphics::reset();
}

void ProgramMachine::type(const std::vector<uint16_t>& codes) {
    for (uint16_t c : codes)
        if (!machine.keyboard.push(c)) throw std::logic_error("BIOS key buffer full");
}

void ProgramMachine::type(const std::string& text) {
    for (char c : text) type(std::vector<uint16_t>{key_code(c)});
}

std::string ProgramMachine::row(int row1) const {
    std::string s = machine.vga.row_text(row1 - 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

uint16_t key_code(char c) {
    // Scan codes of the US keyboard's keys, by character (HARDWARE tables).
    static constexpr const char* kLetters = "qwertyuiop";       // 0x10-0x19
    static constexpr const char* kHome = "asdfghjkl";           // 0x1E-0x26
    static constexpr const char* kBottom = "zxcvbnm";           // 0x2C-0x32
    auto lower = char(std::tolower(static_cast<unsigned char>(c)));
    int scan = 0;
    if (const char* p = std::strchr(kLetters, lower); p && *p) scan = 0x10 + int(p - kLetters);
    else if (const char* p = std::strchr(kHome, lower); p && *p) scan = 0x1E + int(p - kHome);
    else if (const char* p = std::strchr(kBottom, lower); p && *p) scan = 0x2C + int(p - kBottom);
    else if (c >= '1' && c <= '9') scan = 0x02 + (c - '1');
    else if (c == '0') scan = 0x0B;
    else if (c == '\n') return 0x1C0D;
    else if (c == ' ') return 0x3920;
    else if (c == '/' || c == '?') scan = 0x35;
    else if (c == '-' || c == '_') scan = 0x0C;
    else if (c == '.' || c == '>') scan = 0x34;
    else if (c == ',' || c == '<') scan = 0x33;
    else if (c == '=' || c == '+') scan = 0x0D;
    else if (c == '!') scan = 0x02;
    else if (c == '~' || c == '`') scan = 0x29;
    else throw std::invalid_argument("no key for that character in the test keyboard");
    return uint16_t(scan << 8 | static_cast<unsigned char>(c));
}

}  // namespace testing_support
