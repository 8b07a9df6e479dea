// The screen hand-over between the program's thread and the window's.
#include "platform/host/screen_handover.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    host::ScreenHandover::Reader reader;

    f.at(0);  // the screen as found at power-on
    ASSERT_TRUE(f.handover.take(taken, reader));
    EXPECT_FALSE(f.handover.take(taken, reader)) << "nothing new";

    f.at(pc::ms(40));  // nothing changed: no copy
    EXPECT_FALSE(f.handover.take(taken, reader));
    EXPECT_EQ(f.handover.next_event(), pc::kNever);

    f.machine.vga.cell(3, 4) = {'A', 0x1E};
    f.machine.vga.set_cursor(4, 4);
    f.at(pc::ms(41));
    ASSERT_TRUE(f.handover.take(taken, reader));
    EXPECT_EQ(taken.cell(3, 4), (Vga::Cell{'A', 0x1E}));

    // A change 5 ms later waits for the interval to end and goes with the
    // first checkpoint after it.
    f.machine.vga.cell(4, 4) = {'B', 0x1E};
    f.machine.vga.set_cursor(5, 4);
    f.at(pc::ms(46));
    EXPECT_FALSE(f.handover.take(taken, reader));
    f.at(pc::ms(41) + host::ScreenHandover::kInterval);
    ASSERT_TRUE(f.handover.take(taken, reader));
    EXPECT_EQ(taken.cell(4, 4).ch, 'B');
    EXPECT_EQ(taken.cursor_column(), 5);
    EXPECT_EQ(f.handover.next_event(), pc::kNever);

    // Should the program wait instead, the hook asks the idle call to come
    // back for the change, so that it is not lost in a long wait.
    const pc::Nanos copied = pc::ms(41) + host::ScreenHandover::kInterval;
    f.machine.vga.put(5, 4, {'C', 0x1E});
    f.at(copied + pc::ms(1));
    EXPECT_FALSE(f.handover.take(taken, reader));
    EXPECT_EQ(f.handover.next_event(), copied + host::ScreenHandover::kLatest);
    f.machine.idle();  // the simulated clock jumps to the hook's time
    EXPECT_EQ(f.machine.now(), copied + host::ScreenHandover::kLatest);
    ASSERT_TRUE(f.handover.take(taken, reader));
    EXPECT_EQ(taken.cell(5, 4).ch, 'C');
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
    host::ScreenHandover::Reader reader;
    ASSERT_TRUE(f.handover.take(taken, reader));
    EXPECT_EQ(taken.mode(), Vga::Mode::graphics640x480);
    EXPECT_EQ(taken.pixel(639, 479), 9);
    EXPECT_EQ(taken.colour_of(9), (Vga::Rgb6{1, 2, 3}));
}

// Only rows of dots that changed travel, for each reader since its own last
// take, however many hand-overs it missed.
TEST(HostScreenHandover, ReadersGetTheRowsThatChangedSinceTheirLastTake) {
    HandoverFixture f;
    f.machine.vga.set_mode(Vga::Mode::graphics640x480);
    f.at(0);
    Vga a;
    host::ScreenHandover::Reader ra;
    std::vector<bool> rows(Vga::kHeight, false);
    ASSERT_TRUE(f.handover.take(a, ra, &rows));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), true), Vga::kHeight) << "a new reader gets every row";

    auto changed = [&](Vga& v, host::ScreenHandover::Reader& r) {
        std::vector<bool> got(Vga::kHeight, false);
        EXPECT_TRUE(f.handover.take(v, r, &got));
        std::vector<int> ys;
        for (int y = 0; y < Vga::kHeight; ++y)
            if (got[y]) ys.push_back(y);
        return ys;
    };
    f.machine.vga.set_pixel(5, 10, 3);
    f.at(pc::ms(20));
    EXPECT_EQ(changed(a, ra), (std::vector<int>{10}));
    // Two hand-overs while this reader looks away: it gets both rows.
    f.machine.vga.set_pixel(6, 479, 7);
    f.at(pc::ms(40));
    f.machine.vga.pixel_row(200)[639] = 12;
    f.at(pc::ms(60));
    EXPECT_EQ(changed(a, ra), (std::vector<int>{200, 479}));
    EXPECT_EQ(a.pixel(5, 10), 3);
    EXPECT_EQ(a.pixel(6, 479), 7);
    EXPECT_EQ(a.pixel(639, 200), 12);
    // A second reader, late, gets the whole screen as it stands.
    Vga b;
    host::ScreenHandover::Reader rb;
    EXPECT_EQ(changed(b, rb).size(), size_t(Vga::kHeight));
    EXPECT_EQ(b.pixel(639, 200), 12);
    // Palette changes alone travel without any row.
    f.machine.vga.set_palette(3, 0x3F);
    f.at(pc::ms(80));
    EXPECT_TRUE(changed(a, ra).empty());
    EXPECT_EQ(a.palette(3), 0x3F);
    // A mode set clears every row.
    f.machine.vga.set_mode(Vga::Mode::graphics640x480);
    f.at(pc::ms(100));
    EXPECT_EQ(changed(a, ra).size(), size_t(Vga::kHeight));
    EXPECT_EQ(a.pixel(639, 200), 0);
    EXPECT_EQ(a.palette(3), 0x03);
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
    host::ScreenHandover::Reader reader;
    while (!done.load() || f.handover.serial() != reader.serial) {
        if (!f.handover.take(taken, reader)) {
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
