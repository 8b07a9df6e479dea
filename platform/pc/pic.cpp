/*
 * Turns device line levels into interrupt vectors through two chained priority controllers. A
 * rising line latches a request, deliverable weighs it against the mask and the bits in service,
 * and acknowledge moves it into service until an end-of-interrupt command clears it. The slave's
 * output is itself a master line, so PicPair recomputes it after its own changes to the slave.
 */
#include "platform/pc/pic.h"

namespace pc {

void Pic8259::set_line(int n, bool high) {
    uint8_t bit = uint8_t(1 << n);
    bool was_high = lines & bit;
    if (high) {
        lines |= bit;
        if (!was_high) irr |= bit;
    } else {
        // A request whose line drops before the acknowledge is gone.
        lines &= uint8_t(~bit);
        irr &= uint8_t(~bit);
    }
}

int Pic8259::deliverable() const {
    int request = highest_priority(uint8_t(irr & ~imr));
    if (request < 0) return -1;
    int in_service = highest_priority(isr);
    // Equal priority is blocked as well: with IR3 in service, IR3 to IR7 wait while IR0 to IR2 can
    // still interrupt.
    if (in_service >= 0 && in_service <= request) return -1;
    return request;
}

void Pic8259::acknowledge(int n) {
    uint8_t bit = uint8_t(1 << n);
    irr &= uint8_t(~bit);
    isr |= bit;
}

void Pic8259::write_command(uint8_t value) {
    if (value & 0x10) {  // ICW1
        // The line levels are kept, so an input that is already high must drop and rise again
        // before it requests.
        imr = 0;
        isr = 0;
        irr = 0;
        read_isr = false;
        single = value & 0x02;
        icw4_needed = value & 0x01;
        init = Init::icw2;
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) read_isr = value & 0x01;
        return;
    }
    isr = isr_after_ocw2(isr, value);  // OCW2
}

void Pic8259::write_data(uint8_t value) {
    switch (init) {
    case Init::icw2:
        vector_base = value & 0xF8;
        init = single ? (icw4_needed ? Init::icw4 : Init::ready) : Init::icw3;
        return;
    case Init::icw3:
        init = icw4_needed ? Init::icw4 : Init::ready;
        return;
    case Init::icw4:
        init = Init::ready;
        return;
    case Init::ready:
        imr = value;
        return;
    }
}

PicPair::PicPair() {
    // As the AT BIOS leaves them: master ICW 0x11 0x08 0x04 0x01, slave
    // 0x11 0x70 0x02 0x01; timer, keyboard and cascade unmasked.
    master.write_command(0x11);
    for (uint8_t v : {0x08, 0x04, 0x01}) master.write_data(v);
    slave.write_command(0x11);
    for (uint8_t v : {0x70, 0x02, 0x01}) slave.write_data(v);
    // Set after ICW1, which zeroes the mask.
    master.imr = 0xB8;
    slave.imr = 0xFF;
}

void PicPair::attach(PortBus& bus) {
    for (PortRange r : kPorts) bus.map(r, this);
}

void PicPair::update_cascade() { master.set_line(kCascadeLine, slave.deliverable() >= 0); }

void PicPair::set_irq(int irq, bool high) {
    if (irq < 8) {
        master.set_line(irq, high);
    } else {
        slave.set_line(irq - 8, high);
        update_cascade();
    }
}

int PicPair::acknowledge() {
    int n = master.deliverable();
    if (n < 0) return -1;
    master.acknowledge(n);
    if (n != kCascadeLine) return master.vector_base + n;
    int s = slave.deliverable();
    if (s < 0) {
        // The slave's request went away: a spurious IR7 of the slave.
        update_cascade();
        return slave.vector_base + 7;
    }
    slave.acknowledge(s);
    // The slave's output falls here, so a request still waiting makes a fresh rising edge on IR2
    // once an EOI unblocks it.
    update_cascade();
    return slave.vector_base + s;
}

uint8_t PicPair::read_port(uint16_t port) {
    Pic8259& p = port >= 0xA0 ? slave : master;
    return (port & 1) ? p.read_data() : p.read_command();
}

void PicPair::write_port(uint16_t port, uint8_t value) {
    Pic8259& p = port >= 0xA0 ? slave : master;
    if (port & 1)
        p.write_data(value);
    else
        p.write_command(value);
    // A mask change, EOI or ICW1 can alter what the slave has to deliver.
    if (&p == &slave) update_cascade();
}

}  // namespace pc
