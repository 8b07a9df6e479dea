#include <cstring>

#include "platform/conio.h"
#include "platform/dos.h"
#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "shell/shell.h"
#include "transmit/transmit.h"

uint8_t clearit;

namespace {

// The program's working setting of the mixer, written in this order after
// the mixer as found has been saved.
struct MixerSetting {
    uint8_t reg;
    uint8_t value;
};
constexpr MixerSetting kMixerPreset[] = {
    {0x3C, 0x00},  // output switches: nothing passed straight to the output
    {0x3D, 0x19},  // left input: microphone, line left, line right
    {0x3E, 0x19},  // right input: the same
    {0x43, 0x01},  // microphone AGC off
    {0x44, 0x00},  // treble left, lowest
    {0x45, 0x00},  // treble right
    {0x46, 0xF0},  // bass left, highest
    {0x47, 0xF0},  // bass right
    {0x32, 0xD0},  // voice left, level 26: -10 dB
    {0x33, 0xD0},  // voice right
    {0x30, 0xD0},  // master left, -10 dB
    {0x31, 0xD0},  // master right
};

void card_probe() {
    basesamplerate = 5000;
    initdsp_rx();
    setrxdn();
}

void show_menu() {
    clrscr();
    gotoxy(20, 1);
    cprintf("Z A V U Z I Z A ");
    cprintf("\n\nDo You Want :");
    cprintf("\n1. Scope Display.");
    cprintf("\n2. (Field) Hellschreiber");
    cprintf("\n3. Exit Program. \n\n");
    cprintf("Enter n <ret> :");
}

}  // namespace

void program_main() {
    fill_newpalette();
    reset_fft();
    card_probe();
    save_sb16_paras(sb16paras);
    for (const MixerSetting& s : kMixerPreset) mixerwrite(s.reg, s.value);
    build_rcos1();
    build_hellfreq();
    reset_fft();
    if (std::strcmp(callsign, "X") == 0) {
        callsign_entry();
        savecs();
    }
    menu_loop();
}

void menu_loop() {
    for (;;) {
        clearit = 0;
        show_menu();
        int16_t choice = 0;
        // An entry that does not read as a number counts as no choice.
        if (cscanf("%i", &choice) != 1) choice = 0;
        if (choice == 1 || choice == 2 || choice == 3) clearit = 1;
        if (!clearit) {
            beep();
            continue;
        }
        switch (choice) {
        case 1: grapho(); break;
        case 2: hellsch(); break;
        case 3: exit_sequence();
        }
    }
}

void exit_sequence() {
    setrxdn();
    restore_sb16_paras(sb16paras);
    restore_interrupt_line();
    dos_exit(0);
}
