/*
 * Runs the menu on a simulated PC with its keys typed beforehand and watches the hardware behind
 * it. One test calls menu_loop() alone and reads the speaker's events and the screen. The other
 * runs program_main() to its exit, then checks that the mixer registers and interrupt mask are as
 * before and that no vector or memory block is left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/dos.h"
#include "shell/shell.h"
#include "support/program_machine.h"

using testing_support::ProgramMachine;

TEST(Menu, WrongEntriesBeepAndShowTheMenuAgain) {
    ProgramMachine pc;
    pc.type("0\n4\n-1\nabc\n");
    // After the four entries the menu waits for ever: the simulated PC
    // switches off.
    EXPECT_THROW(menu_loop(), pc::PowerOff);
    const auto& events = pc.machine.speaker.events();
    // Each beep is an on and an off event, so four entries give eight.
    ASSERT_EQ(events.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        const auto& on = events[2 * i];
        const auto& off = events[2 * i + 1];
        EXPECT_TRUE(on.on);
        EXPECT_NEAR(on.frequency_hz, 500.0, 0.1);
        EXPECT_FALSE(off.on);
        EXPECT_EQ(off.time - on.time, pc::ms(200)) << "beep " << i;
    }
    EXPECT_EQ(pc.row(3), "Do You Want :");
    EXPECT_EQ(pc.row(8), "Enter n <ret> :");
    EXPECT_EQ(clearit, 0);
}

namespace {

uint8_t mixer(pc::Machine& m, uint8_t reg) {
    // The register is selected first; the data port then reads the one selected.
    m.out(0x224, reg);
    return m.in(0x225);
}

}  // namespace

TEST(Menu, ExitRightAfterStartPutsTheMixerAndTheInterruptLineBack) {
    ProgramMachine pc;
    std::ofstream("CALLSIGN.TXT") << "W1AW\n";
    pc::Machine& m = pc.machine;
    // A mixer left by someone else, every register of the saved range.
    uint8_t before[24];
    for (int k = 0; k < 24; ++k) {
        m.out(0x224, uint8_t(0x30 + k));
        m.out(0x225, uint8_t(0x5A + 7 * k));
        // Read back rather than taken from the value written, so a bit the mixer does not keep
        // cannot fail the comparison.
        before[k] = mixer(m, uint8_t(0x30 + k));
    }
    uint8_t mask_before = m.in(0x21);
    pc.type("3\n");
    try {
        program_main();
        FAIL() << "the program returned";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    for (int k = 0; k < 24; ++k) EXPECT_EQ(mixer(m, uint8_t(0x30 + k)), before[k]) << "register " << 0x30 + k;
    EXPECT_EQ(m.in(0x21), mask_before);
    EXPECT_EQ(m.cpu.vectors[0x0D], nullptr);
    EXPECT_EQ(m.memory.blocks_held(), 0);
}
