// The driver's ways out of the program.
#include "platform/conio.h"
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

// The capture engine runs under the graphics screens; the message must be
// readable, so the screen goes back to text mode first.
void back_to_text_mode() {
    REGS r{};
    r.h.ah = 0x0F;
    int86(0x10, &r, &r);
    if (r.h.al == 0x03) return;
    r = REGS{};
    r.h.ah = 0x00;
    r.h.al = 0x03;
    int86(0x10, &r, &r);
}

}  // namespace

namespace sbcard {

void driver_exit(int status) {
    restore_interrupt_line();
    dos_exit(status);
}

void card_stopped_responding() {
    // The reset ends a transfer at once without waiting on the DSP, which
    // may be the part that no longer answers.
    pulse_reset();
    mask_programmed_dma();
    mask_interrupt_line();
    release_buffer();
    if (mixer_was_saved()) restore_sb16_paras(sb16paras);
    back_to_text_mode();
    cprintf("Sound Blaster stopped responding\n");
    driver_exit(1);
}

}  // namespace sbcard
