/*
 * Gives a test a simulated PC inside a temporary current directory. Text becomes key codes through
 * key_code, which type pushes into the keyboard buffer. What the screen shows is read back with
 * row.
 */
#include "support/program_machine.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/conio.h"
#include "platform/graphics.h"
#include "platform/pc/bios_keys.h"

namespace testing_support {

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/zavuziza-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ec;
    // Leaves the directory before deleting it; the error_code overloads keep a failure from
    // throwing out of the destructor.
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

ProgramMachine::ProgramMachine(pc::MachineConfig config) : machine(std::move(config)) {}

void ProgramMachine::type(const std::vector<uint16_t>& codes) {
    // Codes pushed before a throw stay queued.
    for (uint16_t c : codes)
        if (!machine.keyboard.push(c)) throw std::logic_error("BIOS key buffer full");
}

void ProgramMachine::type(const std::string& text) {
    for (char c : text) type(std::vector<uint16_t>{key_code(c)});
}

std::string ProgramMachine::row(int row1) const {
    // row_text counts from 0, so row(1) reads its row 0.
    std::string s = machine.vga.row_text(row1 - 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

uint16_t key_code(char c) {
    if (c == '\n') return 0x1C0D;
    auto typing = host::us_key_typing(c);
    if (!typing) throw std::invalid_argument("no key of a US keyboard types that character");
    return typing->shift ? typing->key->shift : typing->key->plain;
}

}  // namespace testing_support
