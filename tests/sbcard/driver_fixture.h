#pragma once
// A PC without its own sound card, for driver tests that put a scripted
// card on the bus; the console as the C runtime starts it.
#include <gtest/gtest.h>

#include "platform/conio.h"
#include "platform/pc/machine.h"
#include "sbcard/sbcard.h"
#include "scripted_card.h"

namespace sbtest {

inline pc::MachineConfig bare_pc() {
    pc::MachineConfig c;
    c.sound_card = false;
    return c;
}

class DriverTest : public ::testing::Test {
protected:
    DriverTest() { console::reset(); }
    // The driver keeps the first start's interrupt line for the program's
    // whole run; each test is a run of its own.
    ~DriverTest() override {
        try {
            restore_interrupt_line();
        } catch (...) {
        }
    }

    pc::Machine m{bare_pc()};
};

}  // namespace sbtest
