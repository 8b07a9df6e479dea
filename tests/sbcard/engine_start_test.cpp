// Engine starts and stops on a scripted card: the order of a start, the
// DSP bytes, the DMA controllers' bytes, the interrupt line, the buffer and
// its 64 KB rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver_fixture.h"
#include "platform/dos.h"
#include "platform/power.h"

namespace {

using sbtest::DriverTest;
using sbtest::exit_status;
using sbtest::screen_row;
using sbtest::ScriptedCard;

using Write = std::pair<uint16_t, uint8_t>;

// Takes in the 8-bit controller, the page registers and the 16-bit controller. Port 0x80 lies
// between the first two ranges and is left out, so a write there would not upset the comparison.
bool is_dma_port(uint16_t p) { return p <= 0x0F || (p >= 0x81 && p <= 0x8F) || (p >= 0xC0 && p <= 0xDF); }

std::vector<Write> dma_writes(const pc::PortBus& bus) {
    std::vector<Write> w;
    for (const auto& a : bus.trace())
        if (a.write && is_dma_port(a.port)) w.emplace_back(a.port, a.value);
    return w;
}

void start(bool playback) { playback ? initdsp_tx() : initdsp_rx(); }
void stop(bool playback) { playback ? settxdn() : setrxdn(); }

class EngineStart : public DriverTest {
protected:
    // Built after the fixture's machine and so destroyed before it, which the card needs: its
    // destructor takes it off that machine's bus.
    ScriptedCard card{m, 0x220};
};

TEST_F(EngineStart, DspBytesOfAStartAndAStop) {
    struct Case {
        bool playback;
        int16_t rate;
        std::vector<uint8_t> bytes;
    };
    // The rate follows 0x41 high byte first: 5000 is 0x1388 and 21446 is 0x53C6. The length just
    // before the stop's 0xD9 goes low byte first and is one less than the samples in half the
    // buffer: 0x00FF for 256 in capture, 0x0FFF for 4096 in playback.
    const Case cases[] = {
        {false, 5000, {0xE1, 0x41, 0x13, 0x88, 0xBE, 0x10, 0xFF, 0x00, 0xD9}},
        {false, 7844, {0xE1, 0x41, 0x1E, 0xA4, 0xBE, 0x10, 0xFF, 0x00, 0xD9}},
        {true, 21446, {0xE1, 0x41, 0x53, 0xC6, 0xB6, 0x10, 0xFF, 0x0F, 0xD9}},
    };
    for (const Case& c : cases) {
        // The card only ever adds to this list, so without the clearing a case would also see the
        // bytes of the ones before it.
        card.dsp_bytes.clear();
        basesamplerate = c.rate;
        start(c.playback);
        // No putdat came in between, so the playback stop returns although this card raises no
        // interrupt here; after a putdat it would wait for one.
        stop(c.playback);
        EXPECT_EQ(card.dsp_bytes, c.bytes) << c.rate;
    }
}

TEST_F(EngineStart, DmaBytesForTheBufferAt2C000) {
    struct Case {
        bool playback;
        uint8_t setup;
        std::vector<Write> writes;
    };
    // The order is mask, flip-flop, mode, address, count, page, unmask, then the stop's mask. An
    // 8-bit channel counts bytes: offset 0xC000, and 0x03FF for 1024 bytes. A 16-bit channel
    // counts words: 0x2C000 / 2 is 0x16000, of which 0x6000 is sent, and 0x01FF stands for 512
    // words. The page is 0x02 either way. Set-up 0x22 names channels 1 and 5, and the 16-bit one
    // is used.
    const Case cases[] = {
        {false, 0x22, {{0xD4, 0x05}, {0xD8, 0x00}, {0xD6, 0x55}, {0xC4, 0x00}, {0xC4, 0x60}, {0xC6, 0xFF},
                       {0xC6, 0x01}, {0x8B, 0x02}, {0xD4, 0x01}, {0xD4, 0x05}}},
        {false, 0x02, {{0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x55}, {0x02, 0x00}, {0x02, 0xC0}, {0x03, 0xFF},
                       {0x03, 0x03}, {0x83, 0x02}, {0x0A, 0x01}, {0x0A, 0x05}}},
        {true, 0x22, {{0xD4, 0x05}, {0xD8, 0x00}, {0xD6, 0x59}, {0xC4, 0x00}, {0xC4, 0x60}, {0xC6, 0xFF},
                      {0xC6, 0x1F}, {0x8B, 0x02}, {0xD4, 0x01}, {0xD4, 0x05}}},
        {true, 0x02, {{0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x59}, {0x02, 0x00}, {0x02, 0xC0}, {0x03, 0xFF},
                      {0x03, 0x3F}, {0x83, 0x02}, {0x0A, 0x01}, {0x0A, 0x05}}},
        // Channels 6 and 3: their own address, count and page ports.
        {false, 0x48, {{0xD4, 0x06}, {0xD8, 0x00}, {0xD6, 0x56}, {0xC8, 0x00}, {0xC8, 0x60}, {0xCA, 0xFF},
                       {0xCA, 0x01}, {0x89, 0x02}, {0xD4, 0x02}, {0xD4, 0x06}}},
        {false, 0x08, {{0x0A, 0x07}, {0x0C, 0x00}, {0x0B, 0x57}, {0x06, 0x00}, {0x06, 0xC0}, {0x07, 0xFF},
                       {0x07, 0x03}, {0x82, 0x02}, {0x0A, 0x03}, {0x0A, 0x07}}},
    };
    for (const Case& c : cases) {
        card.mixer[0x81] = c.setup;
        // Segment 0x2C00 is address 0x2C000, and the 16 KB block ends at 0x2FFFF, just inside one
        // 64 KB page, so the start accepts it.
        m.memory.place_next_at(0x2C00);
        m.bus.clear_trace();
        m.bus.set_trace(true);
        start(c.playback);
        EXPECT_EQ(physical, 0x2C000u);
        stop(c.playback);
        m.bus.set_trace(false);
        EXPECT_EQ(dma_writes(m.bus), c.writes) << int(c.setup) << (c.playback ? " playback" : " capture");
    }
}

TEST_F(EngineStart, StepsComeInOrder) {
    // Rate, then the interrupt line (masked, vector, pending acknowledge
    // cleared, unmasked), then the DMA channel, then the card's start.
    m.bus.set_trace(true);
    initdsp_rx();
    const auto& t = m.bus.trace();
    // Gives the position of the first match, or t.size() when nothing matches.
    auto first = [&](auto pred) { return std::find_if(t.begin(), t.end(), pred) - t.begin(); };
    auto rate = first([](auto& a) { return a.write && a.port == 0x22C && a.value == 0x41; });
    auto masked = first([](auto& a) { return a.write && a.port == 0x21 && (a.value & 0x20); });
    auto ack = first([](auto& a) { return !a.write && a.port == 0x22F; });
    auto unmasked = first([](auto& a) { return a.write && a.port == 0x21 && !(a.value & 0x20); });
    auto channel = first([](auto& a) { return a.write && a.port == 0xD4; });
    auto go = first([](auto& a) { return a.write && a.port == 0x22C && a.value == 0xBE; });
    EXPECT_LT(rate, masked);
    EXPECT_LT(masked, ack);
    EXPECT_LT(ack, unmasked);
    EXPECT_LT(unmasked, channel);
    EXPECT_LT(channel, go);
    // A step that never happened would stand at t.size(), so this bound, with the chain above it,
    // also proves that all six steps took place.
    EXPECT_LT(go, std::ptrdiff_t(t.size()));
    EXPECT_EQ(m.cpu.vectors[0x0D], &sbisr);
    EXPECT_EQ(swapcount, 0);
    setrxdn();
}

// Does nothing; its address serves as a vector that can be told apart from sbisr.
void bios_like_handler() {}

TEST_F(EngineStart, InterruptLinesAndTheirWayBack) {
    struct Case {
        uint8_t setup;
        uint16_t mask_port;
        uint8_t bit;
        int vector;
    };
    const Case cases[] = {{0x01, 0xA1, 0x02, 0x71}, {0x02, 0x21, 0x20, 0x0D},
                          {0x04, 0x21, 0x80, 0x0F}, {0x08, 0xA1, 0x04, 0x72}};
    for (const Case& c : cases) {
        for (bool found_masked : {false, true}) {
            // The state found by the first start is kept for the rest of the run, so each
            // combination gets a machine and a run of its own.
            pc::Machine pc{sbtest::bare_pc()};
            dos::Boot boot;
            ScriptedCard other(pc, 0x220);
            other.mixer[0x80] = c.setup;
            pc.cpu.vectors[c.vector] = bios_like_handler;
            uint8_t mask = inportb(c.mask_port);
            outportb(c.mask_port, found_masked ? uint8_t(mask | c.bit) : uint8_t(mask & ~c.bit));
            std::string what = std::to_string(c.vector) + (found_masked ? " masked" : " open");

            // The second start finds the line as the first stop left it, masked. Were it to save
            // that state anew, the restore below would leave a line masked that had been found
            // open.
            for (int run = 0; run < 2; ++run) {
                initdsp_rx();
                EXPECT_EQ(pc.cpu.vectors[c.vector], &sbisr) << what;
                EXPECT_EQ(inportb(c.mask_port) & c.bit, 0) << what;
                setrxdn();
                EXPECT_EQ(inportb(c.mask_port) & c.bit, c.bit) << what;
            }
            restore_interrupt_line();
            EXPECT_EQ(pc.cpu.vectors[c.vector], &bios_like_handler) << what;
            EXPECT_EQ(inportb(c.mask_port) & c.bit, found_masked ? c.bit : 0) << what;
        }
    }
}

TEST(EnginePowerOn, AnEngineRunningAtPowerOffLeavesNothingForTheNextPowerOn) {
    // The line kept by the first start and the block held by the engine
    // belong to one run of the program; kept past it, they reached into the
    // next machine, giving it the old vector and releasing its blocks.
    {
        pc::Machine first{sbtest::bare_pc()};
        dos::Boot boot;
        ScriptedCard card(first, 0x220);
        initdsp_rx();
    }
    pc::Machine next{sbtest::bare_pc()};
    dos::Boot boot;
    ScriptedCard card(next, 0x220);
    next.cpu.vectors[0x0D] = bios_like_handler;
    unsigned segment = 0;
    ASSERT_EQ(allocmem(1024, &segment), -1);  // as large as the engine's block
    // No start has been made in this run, so there is nothing to put back and the vector must stay
    // as set above.
    restore_interrupt_line();
    EXPECT_EQ(next.cpu.vectors[0x0D], &bios_like_handler);
    // Likewise, a stop without a start must not release the block just taken.
    setrxdn();
    EXPECT_TRUE(next.memory.holds_block_at(uint16_t(segment)));
}

TEST_F(EngineStart, BlockAcrossA64KPageIsKeptAndAnotherTaken) {
    m.memory.place_next_at(0x1E00);  // 0x1E000-0x21FFF crosses 0x20000
    initdsp_rx();
    EXPECT_EQ(physical, 0x10000u);
    EXPECT_EQ(data, m.memory.at(0x10000));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ip), data);
    EXPECT_TRUE(m.memory.holds_block_at(0x1E00));
    setrxdn();
    // The stop releases the engine's own block only; the rejected one stays allocated.
    EXPECT_EQ(m.memory.blocks_held(), 1);
    EXPECT_TRUE(m.memory.holds_block_at(0x1E00));
}

// DOS hands out a block across a page on every request.
struct CrossingBlocks : pc::MachineHook {
    // A 16 KB block from here runs from 0x3E000 to 0x41FFF, across 0x40000.
    static constexpr uint16_t kSegment = 0x3E00;
    int handed_out = 0;
    void at_checkpoint(pc::Machine& m) override {
        if (m.memory.holds_block_at(kSegment)) {
            ++handed_out;
            // Freed behind the driver's back, so that the next request can be given the same
            // segment and be counted again.
            m.memory.release(kSegment);
        }
        m.memory.place_next_at(kSegment);
    }
};

TEST_F(EngineStart, TenBlocksAcrossPagesEndTheProgramSilently) {
    CrossingBlocks dos;
    m.add_hook(&dos);
    m.bus.set_trace(true);
    int status = exit_status([] { initdsp_rx(); });
    // The hook is a local object, so it has to come off the machine before the test returns;
    // exit_status catches the program's end, so this line is reached.
    m.remove_hook(&dos);
    EXPECT_EQ(status, 1);
    // The last block may still be held, with no checkpoint after it to count it, so it is added
    // here.
    EXPECT_EQ(dos.handed_out + int(m.memory.holds_block_at(CrossingBlocks::kSegment)), 10);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen_row(m, row), "") << row;
    EXPECT_TRUE(dma_writes(m.bus).empty());
    EXPECT_TRUE(m.bus.writes_to(0x21).empty());
}

TEST_F(EngineStart, AllocationFailureEndsTheProgramBeforeTheChipsAreTouched) {
    m.faults().failing_allocations = 1;
    m.bus.set_trace(true);
    EXPECT_EQ(exit_status([] { initdsp_tx(); }), 1);
    EXPECT_EQ(screen_row(m, 1), "");
    EXPECT_EQ(screen_row(m, 2), "Error Allocating Memory");
    EXPECT_TRUE(dma_writes(m.bus).empty());
    EXPECT_TRUE(m.bus.writes_to(0x21).empty());
    EXPECT_TRUE(m.bus.writes_to(0xA1).empty());
}

TEST_F(EngineStart, SecondStopReleasesNothing) {
    initdsp_rx();
    // Physical address to segment, taken while the engine still holds the block.
    unsigned ours = unsigned(physical / 16);
    setrxdn();
    // Someone else now holds the block the engine gave back.
    unsigned theirs = 0;
    ASSERT_EQ(allocmem(1024, &theirs), -1);
    // The rest proves something only if the new owner got the very same segment.
    ASSERT_EQ(theirs, ours);
    m.bus.set_trace(true);
    setrxdn();
    EXPECT_TRUE(m.memory.holds_block_at(uint16_t(theirs)));
    // The second stop still sends the exit command and masks channel and line.
    EXPECT_EQ(card.dsp_bytes.back(), 0xD9);
    // 0x05 is the mask bit 4 plus 1, the number of channel 5 within the 16-bit controller.
    EXPECT_EQ(m.bus.writes_to(0xD4), std::vector<uint8_t>{0x05});
    EXPECT_EQ(inportb(0x21) & 0x20, 0x20);
}

}  // namespace
