// The transmit mode: the text screen with its type-ahead line, the loop that
// sends one character (or a blank one) per pass, the identification on F5
// and the tune-up on F3. The card plays for the whole visit and captures
// before and after it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/conio.h"
#include "sbcard/sbcard.h"
#include "transmit/transmit.h"

namespace {

constexpr int16_t kTransmitRate = 21446;  // Hz: 175 samples a pixel time
constexpr int16_t kReceiveRate = 7843;    // Hz, what reception resumes at

constexpr uint8_t kMasterLeft = 0x30;   // mixer: master volume, left
constexpr uint8_t kMasterRight = 0x31;  // mixer: master volume, right

constexpr int kKeyEsc = 0x011B, kKeyF3 = 0x3D00, kKeyF5 = 0x3F00;
constexpr int kKeyLeft = 0x4B00, kKeyRight = 0x4D00;

constexpr int kLineMax = 78;  // the echo line's width

// Full screen, black, cleared, light grey text.
void plain_screen() {
    window(1, 1, 80, 25);
    textbackground(0);
    clrscr();
    textcolor(7);
}

void gain_line(int mg, const char* format) {
    char text[40];
    snprintf(text, sizeof text, format, 62 - mg);
    cputs(text);
}

// The transmit screen's fixed part; mg is read afresh from the card.
void transmit_screen(int& mg) {
    clrscr();
    gotoxy(20, 1);
    cputs("Z A V U Z I Z A   T R A N S M I S S I O N");
    cprintf("\n\n<ESC> to return to Reception");
    cprintf("\n\nF3 to set output level to TX");
    cprintf("\n\nF5 to send CW ID");
    cprintf("\n\n<backspace> to correct errors (but be quick!)");
    gotoxy(1, 10);
    mg = mixerread(kMasterLeft) >> 2;
    gain_line(mg, "Master Gain = -%idB");
    morsewind();
}

void echo(const char* pword) {
    clrscr();
    cputs(pword);
}

// Repeats the solid block while the arrows step the master level of both
// channels by 2 dB, wrapping at both ends; ESC ends it.
void tuneup(int& mg) {
    plain_screen();
    gotoxy(20, 1);
    cputs("Tune Up Routine");
    cprintf("\n\nKey Left/Right Arrows to ");
    cputs("Lower/Raise O/P level");
    cprintf("\nEsc to finish");

    bool done = false;
    while (!done) {
        hellschsend('~');
        gotoxy(1, 10);
        // The trailing blanks cover the end of a longer value shown before.
        gain_line(mg, "Master Gain = -%idB    ");
        if (kbhit()) {
            const int c = bioskey(0);
            if (c == kKeyEsc) {
                done = true;
            } else if (c == kKeyLeft || c == kKeyRight) {
                mg = (mg + (c == kKeyLeft ? -2 : 2)) & 0x3E;
                mixerwrite(kMasterLeft, uint8_t((mg * 4) & 0xF8));
                mixerwrite(kMasterRight, uint8_t((mg * 4) & 0xF8));
            }
        }
    }
}

}  // namespace

void morsewind() {
    window(2, 20, 79, 20);
    textbackground(3);
    clrscr();
    textcolor(15);
}

void hellschtx() {
    int finish = 0;
    int mg = 0;
    char pword[80];

    setrxdn();
    basesamplerate = kTransmitRate;
    initdsp_tx();
    memset(pword, 0, sizeof pword);
    transmit_screen(mg);

    while (finish != 1) {
        // The keyboard is looked at once a pass, between characters.
        if (kbhit()) {
            do {
                const int c = bioskey(0);
                const int low = c & 0xFF;
                const size_t used = strlen(pword);
                if (c == kKeyF5) cwid();  // ahead of whatever the line still holds
                if (low == 27) finish = 1;
                if (c == kKeyF3) {
                    tuneup(mg);
                    // The line keeps its characters; the echo shows them
                    // again at its next redraw.
                    transmit_screen(mg);
                }
                if (low == 8) {
                    if (used > 0) {
                        pword[used - 1] = 0;
                        echo(pword);
                    }
                    break;  // keys still waiting are handled next pass
                }
                if (used < kLineMax && low >= 32 && low <= 126) {
                    pword[used] = char(low);
                    pword[used + 1] = 0;
                    echo(pword);
                }
            } while (kbhit());
        }

        if (pword[0] != 0 && finish != 1) {
            hellschsend(pword[0]);
            memmove(pword, pword + 1, strlen(pword));  // the terminator moves with them
            echo(pword);
        } else {
            // Nothing to send, or leaving: one character time of silence,
            // which also carries the last wanted sample past the stop.
            hellschsend(' ');
        }
    }

    plain_screen();
    cputs("Screen returned to normal");
    settxdn();
    basesamplerate = kReceiveRate;
    initdsp_rx();
}
