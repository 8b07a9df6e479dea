// The screen hand-over between the program's thread and the window's.
#include "platform/host/screen_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using pc::Machine;
using pc::Vga;

// A machine on the simulated clock, with the hand-over attached.
struct HandoverFixture {
    Machine machine{[] {
        pc::MachineConfig c;
        c.sound_card = false;
        return c;
    }()};
    host::ScreenHandover handover;
    HandoverFixture() { machine.add_hook(&handover); }
    ~HandoverFixture() { machine.remove_hook(&handover); }
    pc::SimulatedClock& clock() { return static_cast<pc::SimulatedClock&>(machine.clock()); }
    void at(pc::Nanos t) {
        clock().set(t);
        machine.checkpoint();
    }
};

TEST(HostScreenHandover, CopiesOnlyChangesAndAtMostOncePerInterval) {
    HandoverFixture f;
    Vga taken;
    uint64_t serial = 0;

    f.at(0);  // the screen as found at power-on
    ASSERT_TRUE(f.handover.take(taken, &serial));
    EXPECT_FALSE(f.handover.take(taken, &serial)) << "nothing new";

    f.at(pc::ms(40));  // nothing changed: no copy
    EXPECT_FALSE(f.handover.take(taken, &serial));
    EXPECT_EQ(f.handover.next_event(), pc::kNever);

    f.machine.vga.cell(3, 4) = {'A', 0x1E};
    f.machine.vga.set_cursor(4, 4);
    f.at(pc::ms(41));
    ASSERT_TRUE(f.handover.take(taken, &serial));
    EXPECT_EQ(taken.cell(3, 4), (Vga::Cell{'A', 0x1E}));

    // A change 5 ms later waits for the interval to end; the hook asks the
    // idle call to come back then, so that it is not lost in a long wait.
    f.machine.vga.cell(4, 4) = {'B', 0x1E};
    f.machine.vga.set_cursor(5, 4);
    f.at(pc::ms(46));
    EXPECT_FALSE(f.handover.take(taken, &serial));
    EXPECT_EQ(f.handover.next_event(), pc::ms(41) + host::ScreenHandover::kInterval);
    f.machine.idle();  // the simulated clock jumps to the hook's time
    EXPECT_EQ(f.machine.now(), pc::ms(41) + host::ScreenHandover::kInterval);
    ASSERT_TRUE(f.handover.take(taken, &serial));
    EXPECT_EQ(taken.cell(4, 4).ch, 'B');
    EXPECT_EQ(taken.cursor_column(), 5);
    EXPECT_EQ(f.handover.next_event(), pc::kNever);
}

TEST(HostScreenHandover, CopyIsTheWholeVgaStateIncludingModeAndColours) {
    HandoverFixture f;
    f.machine.vga.set_mode(Vga::Mode::graphics640x480);
    f.machine.vga.set_pixel(639, 479, 9);
    f.machine.vga.set_palette(9, 0x3C);
    f.machine.vga.set_dac(0x3C, 1, 2, 3);
    f.at(0);
    Vga taken;
    uint64_t serial = 0;
    ASSERT_TRUE(f.handover.take(taken, &serial));
    EXPECT_EQ(taken.mode(), Vga::Mode::graphics640x480);
    EXPECT_EQ(taken.pixel(639, 479), 9);
    EXPECT_EQ(taken.colour_of(9), (Vga::Rgb6{1, 2, 3}));
}

// The program paints whole screens, each in one colour, as fast as it can
// while another thread takes copies: every copy must be one whole screen,
// never parts of two.
TEST(HostScreenHandover, CopiesTakenWhileTheProgramDrawsAreWhole) {
    HandoverFixture f;
    f.machine.vga.set_mode(Vga::Mode::graphics640x480);
    constexpr int kScreens = 200;
    std::atomic<bool> done{false};
    std::thread program([&] {
        for (int i = 1; i <= kScreens; ++i) {
            f.machine.vga.fill(uint8_t(i % 16));
            f.at(pc::Nanos(i) * host::ScreenHandover::kInterval);
        }
        done = true;
    });
    int copies = 0, torn = 0;
    Vga taken;
    uint64_t serial = 0;
    while (!done.load() || f.handover.serial() != serial) {
        if (!f.handover.take(taken, &serial)) {
            std::this_thread::yield();
            continue;
        }
        ++copies;
        uint8_t first = taken.pixel(0, 0);
        for (int y = 0; y < Vga::kHeight; y += 7)
            for (int x = 0; x < Vga::kWidth; x += 13) torn += taken.pixel(x, y) != first;
    }
    program.join();
    EXPECT_GT(copies, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(taken.pixel(320, 240), kScreens % 16) << "the last copy is the last screen";
}

}  // namespace
