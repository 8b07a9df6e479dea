#pragma once
// What DOS, the BIOS and the C runtime gave the program: port I/O,
// interrupts and their vectors, conventional memory, BIOS calls, the
// speaker and the idle call that every busy wait makes.
#include <cstddef>
#include <cstdint>
#include <memory>

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// The CPU's interrupt flag (CLI / STI).
void disable();
void enable();
// For a two-part access that an interrupt must not split: clears the flag
// and returns whether it was set, for restore_interrupts (PUSHF; CLI ... POPF).
bool disable_saving();
void restore_interrupts(bool were_enabled);

using InterruptHandler = void (*)();
void setvect(int vector, InterruptHandler handler);
// nullptr stands for the BIOS's own handler.
InterruptHandler getvect(int vector);

// DOS memory, in paragraphs of 16 bytes: allocmem returns -1 and sets
// *segment on success, else the size of the largest free block. freemem
// returns 0, or -1 when no block starts there.
int allocmem(unsigned paragraphs, unsigned* segment);
int freemem(unsigned segment);
// segment:offset as a pointer into the PC's memory (MK_FP).
uint8_t* dos_pointer(unsigned segment, unsigned offset);

// The register block of the BIOS software-interrupt call.
union REGS {
    struct {
        uint16_t ax, bx, cx, dx, si, di, cflag, flags;
    } x;
    struct {
        uint8_t al, ah, bl, bh, cl, ch, dl, dh;
    } h;
};
// INT 10h (video: AH=00h mode set, AH=10h palette and colour registers).
int int86(int interrupt, union REGS* in, union REGS* out);

// The PC speaker and a wait in milliseconds of the PC's time.
void sound(unsigned frequency_hz);
void nosound();
void delay(unsigned milliseconds);

// The idle call: a busy wait calls it on every pass, so that time passes on
// the stand-in and a waiting program uses no CPU.
void idle();
// The idle call of a bounded wait: as idle(), but the PC's time passes at
// most up to `deadline_ms` (counted as pc_time_ms counts), so that the wait
// sees its bound run out even when nothing else would happen before it.
void idle_until(uint32_t deadline_ms);
// The PC's time in milliseconds since power-on (for bounded waits).
uint32_t pc_time_ms();

// Ends the program with this exit status (DOS function 4Ch).
[[noreturn]] void dos_exit(int status);

namespace dos {

namespace detail {
struct Resident {
    virtual ~Resident() = default;
};
size_t new_resident_index();
// The place of resident `index` in the boot in force.
std::unique_ptr<Resident>& resident(size_t index);
// Grows whenever a boot begins or ends, so that a place found once serves
// until the boot in force changes.
extern uint64_t boot_serial;
}  // namespace detail

// State that lives as long as one power-on, as a DOS program's data segment
// lives from its load to its end: one T for each boot of the PC (see
// power.h), value-initialised at its first use after power-on and gone with
// the power-on, so that the next one (a test's above all) starts from the
// values a fresh load gives. Declared at namespace scope, one per piece of
// state; used outside a boot it throws std::logic_error.
template <class T>
class PerPowerOn {
public:
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    // The same for a call that has the current machine at hand: the place
    // found last serves while the boot and the machine are the same, for
    // the price of two compares.
    T& on(const void* machine) const {
        if (serial_ == detail::boot_serial && machine_ == machine) [[likely]]
            return *last_;
        T& value = get();
        serial_ = detail::boot_serial;
        machine_ = machine;
        last_ = &value;
        return value;
    }

private:
    struct Held final : detail::Resident {
        T value{};
    };
    T& get() const {
        std::unique_ptr<detail::Resident>& r = detail::resident(index_);
        if (!r) r = std::make_unique<Held>();
        return static_cast<Held&>(*r).value;
    }
    const size_t index_ = detail::new_resident_index();
    // The boot, machine and place of the last call through `on` (a boot's
    // serial is never 0).
    mutable uint64_t serial_ = 0;
    mutable const void* machine_ = nullptr;
    mutable T* last_ = nullptr;
};

}  // namespace dos
