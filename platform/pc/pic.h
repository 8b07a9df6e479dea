#pragma once
#include <bit>
#include <cstdint>

#include "platform/pc/port_bus.h"

namespace pc {

// One 8259A interrupt controller, edge-triggered and fully nested as the AT
// BIOS sets it up.
struct Pic8259 {
    // Initialisation command words still expected after ICW1.
    enum class Init : uint8_t { ready, icw2, icw3, icw4 };

    uint8_t irr = 0;          // requests latched on a rising edge, held while the line stays high
    uint8_t isr = 0;          // in service
    uint8_t imr = 0xFF;       // mask, bit n = 1 masks IRn
    uint8_t lines = 0;        // input levels, for edge detection
    uint8_t vector_base = 0;  // ICW2
    bool icw4_needed = false;
    bool single = false;
    bool read_isr = false;    // OCW3: port 0x20/0xA0 reads ISR instead of IRR
    Init init = Init::ready;

    void set_line(int n, bool high);
    // The IR number the controller would hand the CPU now, or -1.
    int deliverable() const;
    // INTA: the request moves from IRR to ISR.
    void acknowledge(int n);
    void write_command(uint8_t value);  // port 0x20 / 0xA0
    void write_data(uint8_t value);     // port 0x21 / 0xA1
    uint8_t read_command() const { return read_isr ? isr : irr; }
    uint8_t read_data() const { return imr; }
};

// Priority-ordered lowest set bit: IR0 is the highest priority.
constexpr int highest_priority(uint8_t bits) { return bits ? std::countr_zero(bits) : -1; }

// End of interrupt as a pure step: the in-service bits after an OCW2.
constexpr uint8_t isr_after_ocw2(uint8_t isr, uint8_t ocw2) {
    switch (ocw2 & 0xE0) {
    case 0x20: {  // non-specific EOI: the highest-priority bit in service
        int n = highest_priority(isr);
        return n < 0 ? isr : uint8_t(isr & ~(1 << n));
    }
    case 0x60:  // specific EOI
        return uint8_t(isr & ~(1 << (ocw2 & 7)));
    default:
        return isr;
    }
}

// The master at 0x20-0x21 and the slave at 0xA0-0xA1, the slave's output on
// master IR2. IRQ 0-7 are master IR0-7 (vectors 0x08+n), IRQ 8-15 slave
// IR0-7 (vectors 0x70+n-8).
class PicPair : public PortDevice {
public:
    static constexpr PortRange kPorts[] = {{0x20, 0x21}, {0xA0, 0xA1}};
    static constexpr int kCascadeLine = 2;

    PicPair();
    void attach(PortBus& bus);

    void set_irq(int irq, bool high);
    bool interrupt_pending() const { return master.deliverable() >= 0; }
    // INTA cycle: the vector of the request being served, or -1 if none.
    int acknowledge();

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    Pic8259 master, slave;

private:
    void update_cascade();
};

}  // namespace pc
