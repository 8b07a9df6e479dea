// A checkpoint that finds the machine's change count where the last one
// left it returns at once: every change it must not miss bumps the count,
// whichever thread makes it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/pc/machine.h"

namespace {

pc::MachineConfig no_card() {
    pc::MachineConfig c;
    c.sound_card = false;
    return c;
}

// A machine whose checkpoints have settled: the next one finds nothing.
struct QuietPc {
    pc::Machine m{no_card()};
    QuietPc() {
        m.vga.set_mode(pc::Vga::Mode::graphics640x480);
        m.checkpoint();
        m.checkpoint();
    }
    pc::SimulatedClock& clock() { return static_cast<pc::SimulatedClock&>(m.clock()); }
};

TEST(QuietCheckpoint, APowerOffAskedFromAnotherThreadIsSeenAtTheNextCheckpoint) {
    QuietPc pc;
    std::thread([&] { pc.m.request_power_off(7, "asked from outside"); }).join();
    try {
        pc.m.checkpoint();
        FAIL() << "the checkpoint did not switch off";
    } catch (const pc::PowerOff& off) {
        EXPECT_EQ(off.status, 7);
        EXPECT_EQ(off.reason, "asked from outside");
    }
}

TEST(QuietCheckpoint, TimeMovedOnTheSimulatedClockIsTakenUp) {
    QuietPc pc;
    pc.clock().set(pc::ms(40));
    pc.m.checkpoint();
    EXPECT_EQ(pc.m.now(), pc::ms(40));
    pc.clock().wait_until(pc::ms(90));
    pc.m.checkpoint();
    EXPECT_EQ(pc.m.now(), pc::ms(90));
}

TEST(QuietCheckpoint, DotsAskedForFromAnotherThreadAreRecordedFromTheNextCheckpointOn) {
    QuietPc pc;
    pc::Publication& pub = pc.m.publication();
    std::thread([&] { pub.want_dots(true); }).join();
    pc.m.checkpoint();
    pc.m.vga.set_pixel(10, 20, 4);
    pc.m.publish_now();
    std::vector<pc::PaintedDot> dots;
    pub.take_dots(dots);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].x, 10);
    EXPECT_EQ(dots[0].y, 20);
}

TEST(QuietCheckpoint, AnInterruptFlagSetDirectlyLetsAHeldInterruptIn) {
    QuietPc pc;
    static int delivered;
    delivered = 0;
    pc.m.cpu.vectors[0x0D] = [] { ++delivered; };
    pc.m.out(0x21, pc.m.in(0x21) & ~0x20);  // unmask IRQ 5
    pc.m.cpu.interrupt_flag = false;
    pc.m.checkpoint();
    pc.m.checkpoint();
    // Requested while interrupts are off: it waits for the flag.
    pc.m.pic.set_irq(5, true);
    pc.m.checkpoint();
    EXPECT_EQ(delivered, 0);
    pc.m.cpu.interrupt_flag = true;
    pc.m.checkpoint();
    EXPECT_EQ(delivered, 1);
}

// A hook that acts only on change, and counts the checkpoints that call it.
struct CountingHook : pc::MachineHook {
    int calls = 0;
    void at_checkpoint(pc::Machine&) override { ++calls; }
    bool acts_only_on_change() const override { return true; }
};

TEST(QuietCheckpoint, AHooksInputFromAnotherThreadMakesTheNextCheckpointCallTheHooks) {
    QuietPc pc;
    CountingHook hook;
    pc.m.add_hook(&hook);
    pc.m.checkpoint();
    const int settled = hook.calls;
    pc.m.checkpoint();
    pc.m.checkpoint();
    EXPECT_EQ(hook.calls, settled) << "a quiet checkpoint called the hook";
    std::thread([&] { pc.m.hook_input_changed(); }).join();
    pc.m.checkpoint();
    EXPECT_EQ(hook.calls, settled + 1);
    pc.m.remove_hook(&hook);
}

}  // namespace
