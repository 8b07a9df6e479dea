/*
 * Carries out the program's DOS, BIOS and port calls on the current Machine, and keeps the state
 * that belongs to one power-on. Many of the calls run a checkpoint before they read or change the
 * machine. Boots form a stack through previous_: the newest is in force, and detail::resident
 * finds a resident's slot in it by the index that new_resident_index gave out.
 */
#include "platform/dos.h"

#include <stdexcept>

#include "platform/pc/machine.h"
#include "platform/power.h"

using pc::Machine;

uint8_t inportb(uint16_t port) { return Machine::current().in(port); }

void outportb(uint16_t port, uint8_t value) { Machine::current().out(port, value); }

void disable() {
    Machine& m = Machine::current();
    // This checkpoint still runs under the old flag; enable and restore_interrupts set the flag
    // first and run theirs under the new one.
    m.checkpoint();
    m.cpu.interrupt_flag = false;
}

void enable() {
    Machine& m = Machine::current();
    m.cpu.interrupt_flag = true;
    m.checkpoint();
}

// Returns the earlier flag for restore_interrupts, so that a section nested in another does not
// turn interrupts on too early.
bool disable_saving() {
    Machine& m = Machine::current();
    m.checkpoint();
    bool were = m.cpu.interrupt_flag;
    m.cpu.interrupt_flag = false;
    return were;
}

void restore_interrupts(bool were_enabled) {
    Machine& m = Machine::current();
    m.cpu.interrupt_flag = were_enabled;
    m.checkpoint();
}

void setvect(int vector, InterruptHandler handler) {
    Machine& m = Machine::current();
    m.checkpoint();
    m.cpu.vectors[vector & 0xFF] = handler;
}

InterruptHandler getvect(int vector) {
    Machine& m = Machine::current();
    m.checkpoint();
    return m.cpu.vectors[vector & 0xFF];
}

// Returns -1 on success; otherwise the result is the largest free block's size and *segment stays
// untouched.
int allocmem(unsigned paragraphs, unsigned* segment) {
    Machine& m = Machine::current();
    m.checkpoint();
    uint32_t largest = 0;
    if (auto seg = m.memory.allocate(paragraphs, &largest)) {
        *segment = *seg;
        return -1;
    }
    return int(largest);
}

int freemem(unsigned segment) {
    Machine& m = Machine::current();
    m.checkpoint();
    return m.memory.release(uint16_t(segment)) ? 0 : -1;
}

uint8_t* dos_pointer(unsigned segment, unsigned offset) {
    return Machine::current().memory.at(uint16_t(segment), uint16_t(offset));
}

int int86(int interrupt, union REGS* in, union REGS* out) {
    Machine& m = Machine::current();
    m.checkpoint();
    // Work goes on in a copy, so in and out may be the same union; a service not handled here
    // hands the registers back unchanged.
    REGS r = *in;
    if (interrupt == 0x10) {
        switch (r.h.ah) {
        case 0x00: {
            // Bit 7 does not count towards the mode: 0x92 selects the same one as 0x12.
            uint8_t mode = r.h.al & 0x7F;
            if (mode == 0x12 && !m.faults().no_graphics_mode)
                m.vga.set_mode(pc::Vga::Mode::graphics640x480);
            else if (mode == 0x03)
                m.vga.set_mode(pc::Vga::Mode::text80x25);
            break;
        }
        case 0x10:
            switch (r.h.al) {
            case 0x00: m.vga.set_palette(r.h.bl, r.h.bh); break;
            case 0x10: m.vga.set_dac(r.x.bx, r.h.dh, r.h.ch, r.h.cl); break;
            case 0x15: {
                const pc::Vga::Rgb6& c = m.vga.dac(r.x.bx);
                r.h.dh = c[0], r.h.ch = c[1], r.h.cl = c[2];
                break;
            }
            case 0x07: r.h.bh = m.vga.palette(r.h.bl); break;
            }
            break;
        case 0x0F:
            r.h.al = m.vga.mode() == pc::Vga::Mode::graphics640x480 ? 0x12 : 0x03;
            r.h.ah = 80;
            break;
        }
    }
    *out = r;
    return r.x.ax;
}

void sound(unsigned frequency_hz) {
    // PIT channel 2 as a square wave at clock / divisor, gated to the speaker.
    unsigned divisor = frequency_hz ? unsigned(pc::Speaker::kPitClockHz / frequency_hz) : 0;
    // 0xB6 makes channel 2 expect the low byte, then the high one, so the order of these writes
    // matters. 1000 Hz gives 1193, or 0x04A9: A9 goes out first, then 04.
    outportb(0x43, 0xB6);
    outportb(0x42, uint8_t(divisor));
    outportb(0x42, uint8_t(divisor >> 8));
    outportb(0x61, inportb(0x61) | 0x03);
}

// Clears the two bits that sound sets and keeps the others of port 0x61.
void nosound() { outportb(0x61, inportb(0x61) & ~0x03); }

void delay(unsigned milliseconds) {
    Machine& m = Machine::current();
    m.checkpoint();
    m.wait_until(m.now() + pc::ms(milliseconds));
}

void idle() { Machine::current().idle(); }

void idle_until(uint32_t deadline_ms) { Machine::current().idle(pc::ms(deadline_ms)); }

uint32_t pc_time_ms() {
    Machine& m = Machine::current();
    m.checkpoint();
    // Wraps to 0 after 2^32 ms, about 49.7 days.
    return uint32_t(m.now() / pc::kNanosPerMs);
}

// Leaves by exception, so the callers' destructors run on the way out.
void dos_exit(int status) { throw pc::ProgramExit{status}; }

namespace dos {

namespace {
// Initialised at compile time, so statics in other files can count themselves in whatever their
// order of construction.
constinit size_t residents_declared = 0;
Boot* boot_in_force = nullptr;
}  // namespace

// Moves on when a boot begins and when it ends, so a return to the previous boot gets a new number
// too.
uint64_t detail::boot_serial = 1;

Boot::Boot() : machine_(Machine::current_or_null()), residents_(residents_declared), previous_(boot_in_force) {
    boot_in_force = this;
    ++detail::boot_serial;
}

Boot::~Boot() {
    // Boots end in the reverse order of their making.
    boot_in_force = previous_;
    ++detail::boot_serial;
}

size_t detail::new_resident_index() { return residents_declared++; }

namespace {

[[noreturn, gnu::noinline]] void not_booted() {
    throw std::logic_error("the DOS layer is used on a machine it was not booted on");
}

// A resident declared after the boot was made (a boot before the program's
// statics were all set up).
[[gnu::noinline]] std::unique_ptr<detail::Resident>& grown_to(std::vector<std::unique_ptr<detail::Resident>>& residents,
                                                              size_t index) {
    // Growing may move the slots: a reference to one taken earlier is no longer valid, though the
    // residents themselves stay where they are.
    residents.resize(index + 1);
    return residents[index];
}

}  // namespace

// Every console and graphics call comes here: the refusal and the growing
// stay out of line, so that finding the place is a few loads.
std::unique_ptr<detail::Resident>& detail::resident(size_t index) {
    Boot* boot = boot_in_force;
    // A boot serves only the machine that was current when it was made.
    if (!boot || boot->machine_ != Machine::current_or_null()) not_booted();
    if (index >= boot->residents_.size()) [[unlikely]]
        return grown_to(boot->residents_, index);
    return boot->residents_[index];
}

}  // namespace dos
