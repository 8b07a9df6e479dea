// The card's interrupt line at the interrupt controllers, its vector, and
// the handler that counts the card's blocks.
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

struct Line {
    uint8_t irq;
    uint16_t mask_port;
    uint8_t bit;
    uint8_t vector;
};

// "IRQ 2" of the card arrives at the second controller as line 9.
constexpr Line kLines[] = {
    {2, 0xA1, 0x02, 0x71},
    {5, 0x21, 0x20, 0x0D},
    {7, 0x21, 0x80, 0x0F},
    {10, 0xA1, 0x04, 0x72},
};

const Line* line_of(uint8_t n) {
    for (const Line& l : kLines)
        if (l.irq == n) return &l;
    return nullptr;
}

void set_mask(const Line& l, bool masked) {
    uint8_t m = inportb(l.mask_port);
    outportb(l.mask_port, masked ? uint8_t(m | l.bit) : uint8_t(m & ~l.bit));
}

// What the first engine start found on its line, for the way out.
struct Kept {
    const Line* line = nullptr;
    InterruptHandler vector = nullptr;
    bool masked = false;
};
dos::PerPowerOn<Kept> kept;

}  // namespace

namespace sbcard {

void install_interrupt() {
    const Line* l = line_of(irq);
    if (!l) return;
    if (!kept->line) {
        kept->line = l;
        kept->masked = (inportb(l->mask_port) & l->bit) != 0;
        kept->vector = getvect(l->vector);
    }
    set_mask(*l, true);
    setvect(l->vector, sbisr);
    inportb(iobase + 0x0F);
    set_mask(*l, false);
}

void mask_interrupt_line() {
    if (const Line* l = line_of(irq)) set_mask(*l, true);
}

}  // namespace sbcard

void restore_interrupt_line() {
    if (!kept->line) return;
    set_mask(*kept->line, true);
    setvect(kept->line->vector, kept->vector);
    if (!kept->masked) set_mask(*kept->line, false);
    kept->line = nullptr;
}

// Entered with interrupts off, as the CPU enters a hardware handler. Every
// entry counts as one finished block; both acknowledges are tried, because
// the card's status says which of its sources is pending.
void sbisr() {
    swapcount = uint16_t(swapcount + 1);
    outportb(iobase + 0x04, 0x82);
    if (inportb(iobase + 0x05) & 0x01) inportb(iobase + 0x0E);
    outportb(iobase + 0x04, 0x82);
    if (inportb(iobase + 0x05) & 0x02) inportb(iobase + 0x0F);
    if (irq == 2 || irq == 10) outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
}
