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
