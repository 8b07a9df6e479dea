#pragma once
// A PC without its own sound card, for driver tests that put a scripted
// card on the bus, with DOS booted on it.
#include <gtest/gtest.h>

#include "platform/conio.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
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
    // Each test is a run of its own, on a PC of its own.
    pc::Machine m{bare_pc()};
    dos::Boot boot;
};

}  // namespace sbtest
