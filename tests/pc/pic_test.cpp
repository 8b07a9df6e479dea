/*
 * Follows interrupt requests from a device's line through the two interrupt controllers to a
 * handler, and checks what an end of interrupt (EOI) lets through next. The delivery tests build a
 * machine first, since the DOS-style port and vector calls take no machine argument, then unmask a
 * line and raise it. A checkpoint delivers the request, and so does a port write or flag restore
 * that removes what held it back. Handlers take no arguments, so they report through global
 * counters that a test clears before counting. The last test covers the idle wait for a key.
 */
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/pc/machine.h"

namespace {

int g_calls = 0;
int g_flag_seen = -1;
// Takes the interrupt flag before it sends the EOI, so the test can see the state in which the
// handler was entered.
void count_and_eoi_master() {
    ++g_calls;
    g_flag_seen = pc::Machine::current().cpu.interrupt_flag;
    outportb(0x20, 0x20);
}
// A slave interrupt is in service in both controllers, so each needs its own EOI. Without the
// second one the master's input 2 would stay in service and hold back later slave requests.
void count_and_eoi_slave() {
    ++g_calls;
    outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
}
void count_no_eoi() { ++g_calls; }

}  // namespace

TEST(Pic8259, EndOfInterruptSteps) {
    // One bit stands for each line in service, bit 0 having the highest priority: 0x24 is IR2 and
    // IR5 together.
    struct {
        uint8_t isr, ocw2, expected;
    } const cases[] = {
        {0x00, 0x20, 0x00},  // nothing in service
        {0x24, 0x20, 0x20},  // non-specific: the highest priority, IR2, goes
        {0x80, 0x20, 0x00},
        {0x24, 0x65, 0x04},  // specific EOI for IR5
        {0x24, 0x0A, 0x24},  // an OCW3 is no EOI
    };
    for (auto c : cases)
        EXPECT_EQ(pc::isr_after_ocw2(c.isr, c.ocw2), c.expected)
            << "isr " << int(c.isr) << " ocw2 " << int(c.ocw2);
}

TEST(InterruptDelivery, MaskFlagAndEndOfInterrupt) {
    pc::Machine m;
    g_calls = 0;
    // The master's lines start at vector 0x08, so IRQ 5 arrives at 0x0D.
    setvect(0x0D, count_and_eoi_master);
    outportb(0x21, inportb(0x21) & ~0x20);  // unmask IRQ 5

    m.pic.set_irq(5, true);
    m.checkpoint();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_flag_seen, 0) << "a handler runs with interrupts off";
    EXPECT_TRUE(m.cpu.interrupt_flag) << "IRET restores the flag";
    m.checkpoint();
    EXPECT_EQ(g_calls, 1) << "one edge, one interrupt";

    // A new edge while interrupts are held off waits for the flag.
    bool were = disable_saving();
    EXPECT_TRUE(were);
    // The line is still high from the first request. It has to drop before raising it can make a
    // new edge.
    m.pic.set_irq(5, false);
    m.pic.set_irq(5, true);
    m.checkpoint();
    EXPECT_EQ(g_calls, 1);
    // Restoring the flag delivers the waiting request at once; no checkpoint comes between this
    // and the count below.
    restore_interrupts(were);
    EXPECT_EQ(g_calls, 2);

    // Masked while pending: delivered on unmasking; gone if the line drops first.
    m.pic.set_irq(5, false);
    outportb(0x21, inportb(0x21) | 0x20);
    m.pic.set_irq(5, true);
    m.checkpoint();
    EXPECT_EQ(g_calls, 2);
    // The write that unmasks the line delivers the request by itself, again without a checkpoint.
    outportb(0x21, inportb(0x21) & ~0x20);
    EXPECT_EQ(g_calls, 3);
    m.pic.set_irq(5, false);
    outportb(0x21, inportb(0x21) | 0x20);
    m.pic.set_irq(5, true);
    // Dropping the line before delivery withdraws the request, so the unmasking below finds
    // nothing and the count stays at 3.
    m.pic.set_irq(5, false);
    outportb(0x21, inportb(0x21) & ~0x20);
    EXPECT_EQ(g_calls, 3);
}

TEST(InterruptDelivery, WithoutEndOfInterruptTheLineStaysInService) {
    pc::Machine m;
    g_calls = 0;
    setvect(0x0D, count_no_eoi);
    outportb(0x21, inportb(0x21) & ~0x20);
    m.pic.set_irq(5, true);
    m.checkpoint();
    m.pic.set_irq(5, false);
    // This second edge is remembered while IRQ 5 is still in service, but it cannot be delivered
    // before an EOI.
    m.pic.set_irq(5, true);
    m.checkpoint();
    EXPECT_EQ(g_calls, 1);
    outportb(0x20, 0x0B);  // OCW3: the next read gives ISR
    EXPECT_EQ(inportb(0x20) & 0x20, 0x20);
    outportb(0x20, 0x20);
    EXPECT_EQ(g_calls, 2) << "the held request follows the EOI";
}

TEST(InterruptDelivery, SlaveLinesCascadeThroughMasterTwo) {
    pc::Machine m;
    g_calls = 0;
    // The slave's lines start at vector 0x70, so IRQ 9 is 0x71 and IRQ 10 is 0x72.
    for (int vector : {0x71, 0x72}) setvect(vector, count_and_eoi_slave);
    outportb(0xA1, inportb(0xA1) & ~0x06);  // IRQ 9 ("IRQ 2" of the bus) and 10
    m.pic.set_irq(10, true);
    m.checkpoint();
    EXPECT_EQ(g_calls, 1);
    // Both must be clear, or the EOI missing from one controller would hold back the IRQ 9 raised
    // next.
    EXPECT_EQ(m.pic.master.isr, 0);
    EXPECT_EQ(m.pic.slave.isr, 0);
    m.pic.set_irq(9, true);
    m.checkpoint();
    EXPECT_EQ(g_calls, 2);
}

TEST(InterruptDelivery, TheBiosHandlerEndsAnUnclaimedInterrupt) {
    pc::Machine m;
    EXPECT_EQ(getvect(0x0D), nullptr);
    outportb(0x21, inportb(0x21) & ~0x20);
    m.pic.set_irq(5, true);
    m.checkpoint();
    // With no EOI the bit 0x20 would still be set here.
    EXPECT_EQ(m.pic.master.isr, 0);
}

namespace {
// Stores one key at its checkpoint, as the script player does.
struct OneKeyLater : pc::MachineHook {
    bool done = false;
    void at_checkpoint(pc::Machine& m) override {
        // `done` takes the result of the push, so a key that was refused is offered again at the
        // next checkpoint.
        if (!done) done = m.keyboard.push(0x1E61);
    }
};
}  // namespace

TEST(MachineIdle, AKeyStoredByTheIdleCheckpointEndsTheWaitInsteadOfSwitchingOff) {
    pc::Machine m;
    OneKeyLater hook;
    m.add_hook(&hook);
    while (!m.keyboard.has_key()) m.idle();
    EXPECT_EQ(m.keyboard.pop(), 0x1E61);
    EXPECT_THROW(m.idle(), pc::PowerOff) << "afterwards nothing more can happen";
    // The machine holds the hook's address and is destroyed after it, as locals go in reverse
    // order, so the hook must be taken out first.
    m.remove_hook(&hook);
}
