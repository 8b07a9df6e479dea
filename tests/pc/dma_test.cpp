// The 8237 pair and its page registers, programmed by ports.
#include <gtest/gtest.h>

#include <vector>

#include "card_fixture.h"
#include "platform/pc/machine.h"

namespace {

using pc::DmaDirection;

// One port access in a script. Tests hold these in lists, so a register setup or a transition can
// be written as table data and played by run.
struct Op {
    bool write;
    uint16_t port;
    uint8_t value;
};
// A write and a read as short table entries. The zero that R puts in value is only filler, since
// run looks at value for writes alone.
Op W(uint16_t port, uint8_t value) { return {true, port, value}; }
Op R(uint16_t port) { return {false, port, 0}; }

// Plays the accesses strictly in order, because the registers depend on what came before. The
// result of a read is dropped; a read is in a script for its side effect, such as moving the
// flip-flop.
void run(pc::Machine& m, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        if (op.write)
            m.out(op.port, op.value);
        else
            m.in(op.port);
    }
}

// What a row looks at afterwards: one channel's registers, the controller's
// masks and its flip-flop.
struct Seen {
    // These two are the current registers, not the base ones, so they show each byte as soon as it
    // is written.
    uint16_t address;
    uint16_t count;
    // The mode as the channel stores it, without the channel number in bits 1-0: 0x55 written for
    // channel 1 is seen as 0x54.
    uint8_t mode;
    // One bit for each of the controller's four channels, so a row also shows whether a
    // neighbouring channel was disturbed.
    uint8_t masks;
    bool flip_flop;
    bool operator==(const Seen&) const = default;
};
// Lets a failed comparison print registers instead of raw bytes. The casts to int are needed
// because a stream prints a uint8_t as a character.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << std::hex << "{address 0x" << s.address << ", count 0x" << s.count << ", mode 0x" << int(s.mode)
              << ", masks 0x" << int(s.masks) << ", flip-flop " << s.flip_flop << "}";
}

// Channels 0-3 are on controller 0 and 4-7 on controller 1, so channel 5 is index 1 of the second
// one. The state is taken from the object and not by ports, because a port read of an address or
// count would itself move the flip-flop being checked.
Seen seen(const pc::Machine& m, int channel) {
    const pc::Dma8237& c = m.dma.controller(channel < 4 ? 0 : 1);
    const pc::Dma8237::Channel& s = c.channel[channel & 3];
    return {s.current_address, s.current_count, s.mode, c.mask, c.flip_flop};
}

struct Row {
    const char* name;
    int channel;
    // Accesses that bring a fresh machine to the row's starting state; an empty list means the
    // power-on state. The transition under test is in input.
    std::vector<Op> from;
    std::vector<Op> input;
    Seen to;
};

TEST(Dma8237, FlipFlopModeAndMaskTransitions) {
    // Bytes go to the low half while the flip-flop is clear and to the high half while it is set.
    // In the master clear row 0x11, 0x22 give 0x2211, then 0x99 replaces the low byte to give
    // 0x2299 and leaves the flip-flop set, which 0x0D then clears. For the single mask, bit 2 is
    // the new value and bits 1-0 the channel: 0x05 sets the bit of channel 1, mask 0x02.
    const Row rows[] = {
        {"address low then high", 1, {W(0x0C, 0)}, {W(0x02, 0x34), W(0x02, 0x12)}, {0x1234, 0, 0, 0x0F, false}},
        {"one byte leaves the flip-flop on the high byte", 1, {}, {W(0x02, 0x34)}, {0x0034, 0, 0, 0x0F, true}},
        {"count shares the address's flip-flop", 1, {}, {W(0x02, 0x34), W(0x03, 0x12)},
         {0x0034, 0x1200, 0, 0x0F, false}},
        {"a read moves the flip-flop too", 1, {}, {R(0x02), W(0x02, 0x12)}, {0x1200, 0, 0, 0x0F, false}},
        {"clearing the flip-flop starts at the low byte again", 1, {W(0x02, 0x11)},
         {W(0x0C, 0), W(0x02, 0x22), W(0x02, 0x33)}, {0x3322, 0, 0, 0x0F, false}},
        {"master clear masks all, clears the flip-flop, keeps address and mode", 1,
         {W(0x0E, 0), W(0x0B, 0x55), W(0x02, 0x11), W(0x02, 0x22), W(0x02, 0x99)},
         {W(0x0D, 0)}, {0x2299, 0, 0x54, 0x0F, false}},
        {"single mask sets one bit", 1, {W(0x0E, 0)}, {W(0x0A, 0x05)}, {0, 0, 0, 0x02, false}},
        {"single mask clears one bit", 1, {}, {W(0x0A, 0x01)}, {0, 0, 0, 0x0D, false}},
        {"all masks written at once", 1, {}, {W(0x0F, 0xFA)}, {0, 0, 0, 0x0A, false}},
        {"all masks cleared", 1, {}, {W(0x0E, 0x99)}, {0, 0, 0, 0x00, false}},
        {"mode goes to the channel in bits 1-0", 1, {}, {W(0x0B, 0x55), W(0x0B, 0x58)}, {0, 0, 0x54, 0x0F, false}},
        {"slave: register n at 0xC0 + 2n, the odd port an alias", 5, {W(0xD8, 0)}, {W(0xC4, 0x00), W(0xC5, 0x60)},
         {0x6000, 0, 0, 0x0E, false}},
        {"slave: mask bits 1-0 select channel 4 + k", 5, {}, {W(0xD4, 0x01), W(0xD6, 0x59)},
         {0, 0, 0x58, 0x0C, false}},
    };
    for (const Row& row : rows) {
        // A new machine for each row, so the expected values can count on zero registers and
        // power-on masks wherever from leaves them alone.
        pc::Machine m;
        run(m, row.from);
        // Taken before the input runs, so that a failure names the state the transition started
        // from.
        Seen before = seen(m, row.channel);
        run(m, row.input);
        EXPECT_EQ(seen(m, row.channel), row.to) << row.name << ", from " << before;
    }
}

TEST(Dma8237, PowerOnMasksAllButTheCascade) {
    pc::Machine m;
    EXPECT_EQ(m.in(0x0F) & 0x0F, 0x0F);
    // Bit 0 of the second controller's mask is channel 4, so 0x0E means 5, 6 and 7 are masked.
    EXPECT_EQ(m.in(0xDE) & 0x0F, 0x0E);  // channel 4 unmasked, in cascade mode
    EXPECT_EQ(m.dma.channel_state(4).mode & 0xC0, 0xC0);
}

TEST(Dma8237, PageRegistersReadBackAndTheBufferAt2C000) {
    pc::Machine m;
    // Both channels get the same 1024 bytes. A count register holds one less than the number of
    // units: 0x01FF is 512 words on channel 5, 0x03FF is 1024 bytes on channel 1.
    cardtest::program_dma(m, 5, cardtest::kBuffer, 0x01FF, cardtest::kCaptureMode);
    cardtest::program_dma(m, 1, cardtest::kBuffer, 0x03FF, cardtest::kCaptureMode);
    EXPECT_EQ(m.in(0x8B), 0x02);
    EXPECT_EQ(m.in(0x83), 0x02);
    const pc::Dma8237::Channel& c5 = m.dma.channel_state(5);
    // Channel 5 counts words: 0x2C000 halved is 0x16000, whose low 16 bits are 0x6000. Channel 1
    // keeps the low 16 bits of the byte address, 0xC000. Both have page 2.
    EXPECT_EQ(c5.base_address, 0x6000);
    EXPECT_EQ(c5.base_count, 0x01FF);
    const pc::Dma8237::Channel& c1 = m.dma.channel_state(1);
    EXPECT_EQ(c1.base_address, 0xC000);
    EXPECT_EQ(c1.base_count, 0x03FF);
    // Reading back goes through the flip-flop, low byte first.
    m.out(0xD8, 0);
    // No transfer has run, so the current registers still equal the base ones. Two reads bring the
    // flip-flop back to the low byte, which is why the count can follow without another clear.
    EXPECT_EQ(m.in(0xC4), 0x00);
    EXPECT_EQ(m.in(0xC4), 0x60);
    EXPECT_EQ(m.in(0xC6), 0xFF);
    EXPECT_EQ(m.in(0xC6), 0x01);
    // Each port gets a different value, and all are written before the first is read, so two ports
    // sharing one register would show up.
    for (uint16_t port = 0x81; port <= 0x8F; ++port) m.out(port, uint8_t(port ^ 0x5A));
    for (uint16_t port = 0x81; port <= 0x8F; ++port) EXPECT_EQ(m.in(port), uint8_t(port ^ 0x5A)) << port;
}

// When a channel serves a device's request at all.
TEST(Dma8237, ServesOnlyAnUnmaskedEnabledChannelWhoseModeFits) {
    struct Case {
        const char* name;
        int channel;
        // Bits 3-2 choose the transfer type: 0x44 writes memory, 0x48 reads it, 0x40 verifies and
        // 0x4C is the illegal one.
        uint8_t mode;
        DmaDirection direction;
        // Accesses made after the channel is programmed, to take away one condition for service at
        // a time.
        std::vector<Op> extra;
        bool request;
        // Units moved, not bytes: on channel 5 the 4 stands for four words.
        size_t moved;
    };
    const Case cases[] = {
        {"write mode, device to memory", 1, 0x44, DmaDirection::to_memory, {}, true, 4},
        {"read mode, memory to device", 1, 0x48, DmaDirection::from_memory, {}, true, 4},
        {"write mode refuses a read", 1, 0x44, DmaDirection::from_memory, {}, true, 0},
        {"read mode refuses a write", 5, 0x48, DmaDirection::to_memory, {}, true, 0},
        {"illegal transfer type", 1, 0x4C, DmaDirection::to_memory, {}, true, 0},
        {"verify counts without moving data", 1, 0x40, DmaDirection::to_memory, {}, true, 4},
        {"masked channel", 1, 0x44, DmaDirection::to_memory, {W(0x0A, 0x05)}, true, 0},
        {"controller disabled", 1, 0x44, DmaDirection::to_memory, {W(0x08, 0x04)}, true, 0},
        {"no request from the device", 1, 0x44, DmaDirection::to_memory, {}, false, 0},
        {"cascade channel 4 masked cuts off the 8-bit channels", 1, 0x44, DmaDirection::to_memory,
         {W(0xD4, 0x04)}, true, 0},
        {"channel 4 masked does not touch channel 5", 5, 0x44, DmaDirection::to_memory, {W(0xD4, 0x04)}, true, 4},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        // A count of 3 allows four units, so the request for ten below ends at 4 when the channel
        // serves it and at 0 when it does not.
        cardtest::program_dma(m, c.channel, 0x30000, 3, c.mode);
        run(m, c.extra);
        m.dma.set_request(c.channel, c.request);
        // Ten units need at most 20 bytes, even in words. The bytes start at 0xA0 so that data
        // reaching the zeroed memory can be told from no data.
        uint8_t data[40] = {};
        for (int i = 0; i < 40; ++i) data[i] = uint8_t(0xA0 + i);
        size_t moved = m.dma.transfer(c.channel, c.direction, data, 10);
        EXPECT_EQ(moved, c.moved) << c.name;
        if (c.mode == 0x40) {
            EXPECT_EQ(m.memory.read8(0x30000), 0) << c.name << ": verify wrote memory";
        }
    }
}

TEST(Dma8237, TerminalCountMasksTheChannelAndSetsStatus) {
    pc::Machine m;
    cardtest::program_dma(m, 1, 0x30000, 3, 0x44);  // single, write, no auto-init
    m.dma.set_request(1, true);
    uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The count of 3 ends the transfer after the fourth byte although ten are offered, and the
    // fifth never reaches 0x30004.
    EXPECT_EQ(m.dma.transfer(1, DmaDirection::to_memory, data, 10), 4u);
    EXPECT_EQ(m.memory.read8(0x30003), 4);
    EXPECT_EQ(m.memory.read8(0x30004), 0);
    EXPECT_EQ(m.in(0x0F) & 0x02, 0x02) << "the channel masks itself at TC";
    // The high half of the status holds requests and the low half terminal counts, one bit for
    // each channel: 0x20 is the request of channel 1 and 0x02 its terminal count. Reading clears
    // only the low half.
    EXPECT_EQ(m.in(0x08), 0x22) << "TC on channel 1, request still up";
    EXPECT_EQ(m.in(0x08), 0x20) << "reading the status clears TC";
    // Terminal count comes when the count steps from 0 to 0xFFFF, and without auto-init it stays
    // there.
    EXPECT_EQ(m.dma.channel_state(1).current_count, 0xFFFF);
}

TEST(Dma8237, AutoInitReloadsAtTerminalCount) {
    pc::Machine m;
    // 0x54 is the mode of the previous test with bit 4, auto-init, added.
    cardtest::program_dma(m, 1, 0x30000, 3, 0x54);
    m.dma.set_request(1, true);
    uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(m.dma.transfer(1, DmaDirection::to_memory, data, 10), 10u);
    // Ten bytes go round the four-byte buffer: 0-3, then 4-7, then 8 and 9 over the first two. The
    // last two places still hold 6 and 7, the address stands at offset 2, and the count has gone
    // from 3 to 1.
    EXPECT_EQ(m.memory.read8(0x30000), 8);
    EXPECT_EQ(m.memory.read8(0x30001), 9);
    EXPECT_EQ(m.memory.read8(0x30002), 6);
    EXPECT_EQ(m.memory.read8(0x30003), 7);
    EXPECT_EQ(m.memory.read8(0x30004), 0) << "nothing past the buffer";
    EXPECT_EQ(m.dma.channel_state(1).current_address, 0x0002);
    EXPECT_EQ(m.dma.channel_state(1).current_count, 1);
    EXPECT_EQ(m.in(0x0F) & 0x02, 0) << "stays unmasked";
    EXPECT_EQ(m.in(0x08) & 0x02, 0x02);
}

// The address counter never carries into the page; on a 16-bit channel it
// counts words and page bit 0 is ignored.
TEST(Dma8237, AddressesWrapWithinThePage) {
    struct Case {
        const char* name;
        int channel;
        uint32_t page;
        uint16_t address;  // as written to the address register
        uint8_t mode;
        std::vector<uint32_t> bytes_at;  // where the data bytes land, in order
    };
    const Case cases[] = {
        {"8-bit wraps in its 64 KiB page", 1, 0x03, 0xFFFE, 0x44, {0x3FFFE, 0x3FFFF, 0x30000, 0x30001}},
        {"16-bit wraps in its 128 KiB page, page bit 0 ignored", 5, 0x03, 0xFFFF, 0x44,
         {0x3FFFE, 0x3FFFF, 0x20000, 0x20001}},
        {"16-bit word address 0x6000 at page 2 is 0x2C000", 5, 0x02, 0x6000, 0x44,
         {0x2C000, 0x2C001, 0x2C002, 0x2C003}},
        {"decrementing 8-bit", 1, 0x03, 0x0001, 0x64, {0x30001, 0x30000, 0x3FFFF, 0x3FFFE}},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        // A 16-bit channel's register holds a word address, so it is doubled: page 2 with 0x6000
        // gives 0x20000 | 0xC000 = 0x2C000.
        const uint32_t physical = c.channel < 4 ? (c.page << 16) | c.address : (c.page << 16) | (uint32_t(c.address) << 1);
        cardtest::program_dma(m, c.channel, physical, 0x00FF, c.mode);
        // The page is written again just as the row gives it, so that an odd page on channel 5
        // reaches the register however the helper split the address.
        m.out(pc::DmaControllers::kPagePort[c.channel], uint8_t(c.page));
        m.dma.set_request(c.channel, true);
        uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
        // Four bytes are four units on an 8-bit channel but two on a 16-bit one. The count of
        // 0x00FF is far larger, so terminal count cannot cut the transfer short.
        const size_t units = 4 / pc::DmaControllers::unit_bytes(c.channel);
        ASSERT_EQ(m.dma.transfer(c.channel, DmaDirection::to_memory, data, units), units) << c.name;
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m.memory.read8(c.bytes_at[i]), data[i]) << c.name << " byte " << i;
        // The same bytes read back the other way.
        cardtest::program_dma(m, c.channel, physical, 0x00FF, uint8_t((c.mode & ~0x0C) | 0x08));
        m.out(pc::DmaControllers::kPagePort[c.channel], uint8_t(c.page));
        uint8_t back[4] = {};
        // Programming again put the address back at the start. Only the transfer type in the mode
        // changed, 0x64 to 0x68 for instance, so the decrementing row reads its bytes in the order
        // they were written.
        ASSERT_EQ(m.dma.transfer(c.channel, DmaDirection::from_memory, back, units), units) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(data, data + 4)) << c.name;
    }
}

}  // namespace
