// The driver's ways out of the program.
#include "platform/conio.h"
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"
#include "shell/shell.h"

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
    cprintf("Sound Blaster stopped responding\n");
    driver_exit(1);
}

}  // namespace sbcard
