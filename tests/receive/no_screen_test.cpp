// A PC whose graphics screen cannot be opened: both graphic modes stop their
// capture, release the buffer and go back to the menu with a message.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/graphics.h"
#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "support/program_machine.h"

namespace {

using testing_support::ProgramMachine;

TEST(NoGraphicsScreen, BothModesStopCaptureAndSayWhy) {
    struct Mode {
        const char* name;
        void (*run)();
    } modes[] = {
        {"scope", [] { grapho(); }},
        {"receive", [] { hellsch(); }},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        ProgramMachine pc;
        pc.machine.faults().no_graphics_mode = true;
        pc.type("x");  // the key that takes the message away
        mode.run();
        EXPECT_FALSE(graphics_open());
        EXPECT_EQ(pc.machine.memory.blocks_held(), 0);
        EXPECT_EQ(decim, 1);
        EXPECT_FALSE(pc.machine.keyboard.has_key());
        EXPECT_EQ(pc.row(1), "Cannot open the graphics screen");
        EXPECT_EQ(pc.row(2), "Press any key to return   :");
        // Capture's interrupt line (IRQ 5 on this card) is masked again.
        EXPECT_TRUE(inportb(0x21) & 0x20);
    }
}

}  // namespace
