/*
 * Checks the port bus and the DOS memory calls of a simulated machine. A small device is mapped on
 * two ports, and reads, writes and the trace show which accesses reach it. The memory test writes
 * through a DOS pointer, reads the same byte back by its physical address, then allocates, frees
 * and forces failures. Its steps build on each other: each allocation depends on the blocks still
 * held.
 */
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/pc/machine.h"

namespace {

// A latch on a few ports, as a chip would answer.
struct Latch : pc::PortDevice {
    // One value behind all mapped ports, so a write to 0x301 shows at 0x300.
    uint8_t value = 0x5A;
    uint8_t read_port(uint16_t) override { return value; }
    void write_port(uint16_t, uint8_t v) override { value = v; }
};

}  // namespace

TEST(PortBus, UnansweredReadsGiveTheOpenBusAndTheTraceRecordsEverything) {
    pc::Machine m;
    Latch latch;
    m.bus.map({0x300, 0x301}, &latch);
    m.bus.set_trace(true);
    EXPECT_EQ(m.in(0x302), 0xFF);
    m.out(0x301, 0x12);
    EXPECT_EQ(m.in(0x300), 0x12);
    // 0x700 & 0x3FF is 0x300; the trace below records the port after this masking.
    EXPECT_EQ(m.in(0x700), 0x12) << "ten address lines: 0x700 is 0x300";
    using A = pc::PortBus::Access;
    std::vector<A> expected = {{0, false, 0x302, 0xFF}, {0, true, 0x301, 0x12}, {0, false, 0x300, 0x12},
                               {0, false, 0x300, 0x12}};
    EXPECT_EQ(m.bus.trace(), expected);
    m.bus.unmap(&latch);
    EXPECT_EQ(m.in(0x300), 0xFF);
}

TEST(Memory, SegmentOffsetAndTheParagraphAllocator) {
    pc::Machine m;
    EXPECT_EQ(pc::Memory::physical(0x2C00, 0x0010), 0x2C010u);
    *dos_pointer(0x2C00, 0x10) = 0x77;
    EXPECT_EQ(m.memory.read8(0x2C010), 0x77);

    unsigned a = 0, b = 0;
    // Sizes are in paragraphs of 16 bytes, so 1024 is 16 KB. A result of -1 means success.
    ASSERT_EQ(allocmem(1024, &a), -1);
    ASSERT_EQ(allocmem(1024, &b), -1);
    EXPECT_EQ(b, a + 1024) << "first fit from the bottom of the arena";
    EXPECT_EQ(freemem(a), 0);
    EXPECT_EQ(freemem(a), -1) << "a block is released once";
    unsigned c = 0;
    ASSERT_EQ(allocmem(1024, &c), -1);
    EXPECT_EQ(c, a) << "the freed block is found again";

    m.memory.place_next_at(0x2C00);
    unsigned d = 0;
    ASSERT_EQ(allocmem(1024, &d), -1);
    EXPECT_EQ(d, 0x2C00u);

    m.faults().failing_allocations = 1;
    unsigned e = 0xBEEF;
    EXPECT_GT(allocmem(1024, &e), 0) << "failure reports the largest free block";
    EXPECT_EQ(e, 0xBEEFu);
    // The single forced failure is used up by now, so this call fails by its size alone.
    EXPECT_GT(allocmem(0xFFFF, &e), 0) << "more than conventional memory holds";
}
