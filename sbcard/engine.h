#pragma once
// The driver's own pieces that the capture and playback engines share: the
// DMA buffer, the interrupt line, the DMA channel and the bounded waits on
// the card. Not for use outside sbcard/.
#include <cstdint>

#include "platform/dos.h"

namespace sbcard {

// The DMA buffer: 16384 bytes, the playback ring in full, the capture ring
// in its first 1024 bytes.
inline constexpr unsigned kBufferBytes = 16384;
inline constexpr int kAllocationAttempts = 10;

// A working DSP takes a byte or answers within microseconds; these bounds
// are far beyond that. During the scan a base must answer quickly or count
// as empty; otherwise a DSP that goes silent ends the program.
inline constexpr uint32_t kScanReadMs = 5;
inline constexpr uint32_t kDspByteMs = 200;
// The longest half the engines run is 4096 samples at 5000 Hz, 0.82 s; a
// card silent for this long has stopped interrupting.
inline constexpr uint32_t kCardSilenceMs = 2000;

// The reset pulse on the DSP: 1, the counted delay on `ra`, 0.
void pulse_reset();
// One byte from the DSP, waiting at most `ms` of the PC's time for it;
// false when none came.
bool dspread_within(uint32_t ms, uint8_t& byte);

// Whether save_sb16_paras has filled sb16paras, so that there is a mixer
// state of the card's to give back.
bool mixer_was_saved();

// Allocates the buffer (the 64 KB rule, at most 10 attempts), sets `data`,
// `ip` and `physical` and fills it with zeros; ends the program when no
// block can be had.
void allocate_buffer();
// Releases the buffer if one is held.
void release_buffer();

// Points the line in `irq` at sbisr, clearing a pending 16-bit interrupt at
// the card while it is masked; the first call keeps what it replaces.
void install_interrupt();
void mask_interrupt_line();

// Programs channel c (0, 1, 3, 5, 6, 7) for the buffer at `physical` with
// mode byte `mode` and transfer count `count` (transfers - 1), and unmasks it.
void program_dma(uint8_t c, uint8_t mode, uint16_t count);
void mask_dma(uint8_t c);
// Masks the channel of the last engine start, if there was one.
void mask_programmed_dma();

// An end of the program by the driver: the interrupt line goes back to what
// the program found, then DOS exit.
[[noreturn]] void driver_exit(int status);
// The card stopped answering while the program waited for it: stop the
// engine, release the buffer, give the mixer back, say so, status 1.
[[noreturn]] void card_stopped_responding();

// True once `now` has reached `deadline` (both pc_time_ms values).
inline bool reached(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

// Polls while `waiting()` holds, for at most kCardSilenceMs; then the card
// counts as stopped. The time is read before the condition, so a wait that
// gives up has seen the card silent for the whole bound.
template <class Waiting>
void wait_for_card(Waiting waiting) {
    uint32_t deadline = pc_time_ms() + kCardSilenceMs;
    for (;;) {
        uint32_t now = pc_time_ms();
        if (!waiting()) return;
        if (reached(now, deadline)) card_stopped_responding();
        idle_until(deadline);
    }
}

}  // namespace sbcard
