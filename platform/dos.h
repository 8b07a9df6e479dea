#pragma once
// What DOS, the BIOS and the C runtime gave the program: port I/O,
// interrupts and their vectors, conventional memory, BIOS calls, the
// speaker and the idle call that every busy wait makes.
#include <cstdint>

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
