// DOS booted on a machine: what the console and the graphics keep lasts one
// power-on, and a machine DOS was not booted on is refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/conio.h"
#include "platform/graphics.h"
#include "platform/pc/machine.h"
#include "platform/power.h"

TEST(DosBoot, EachPowerOnStartsTheConsoleAndTheGraphicsAfresh) {
    {
        pc::Machine m;
        dos::Boot boot;
        window(2, 20, 79, 20);
        textbackground(3);
        textcolor(15);
        gotoxy(5, 1);
        ASSERT_EQ(wherex(), 5);
        int16_t driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
        setcolor(7);
        ASSERT_TRUE(graphics_open());
    }
    pc::Machine m;
    dos::Boot boot;
    EXPECT_FALSE(graphics_open());
    EXPECT_EQ(getcolor(), 15);
    EXPECT_EQ(wherex(), 1);
    cprintf("A");
    EXPECT_EQ(m.vga.cell(0, 0), (pc::Vga::Cell{'A', 0x07}));
}

TEST(DosBoot, AMachineWithoutItsOwnBootIsRefused) {
    pc::Machine m;
    EXPECT_THROW(cprintf("x"), std::logic_error);
    dos::Boot boot;
    EXPECT_NO_THROW(cprintf("x"));
    {
        // A second machine made later is the one the program runs on; the
        // first one's boot does not serve it.
        pc::Machine other;
        EXPECT_THROW(clrscr(), std::logic_error);
        EXPECT_THROW(putpixel(0, 0, 1), std::logic_error);
    }
    EXPECT_NO_THROW(clrscr());
}
