// The input scope: 640 consecutive input samples per sweep, so that the
// operator can set the microphone level before receiving.
#include <cstdio>

#include "platform/conio.h"
#include "platform/graphics.h"
#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "transmit/transmit.h"

int16_t mgain;

namespace {
constexpr int16_t kScopeRate = 5000;  // Hz; decim is 1 whenever the menu runs a mode
constexpr uint8_t kMicLevel = 0x3A;   // mixer: microphone level in bits 7..3
constexpr uint8_t kMicAgc = 0x43;     // mixer: bit 0 set = AGC off
constexpr int kSweep = 640;           // samples per sweep, 128 ms
}  // namespace

void grapho() {
    int16_t leave;
    char text[50];
    int16_t x, y;
    uint16_t key;
    uint8_t newagc;

    reset_fft();
    basesamplerate = kScopeRate;
    initdsp_rx();
    if (!setupgraph()) {
        setrxdn();
        nographics();
        return;
    }
    leave = 0;

    do {
        cleardevice();
        outtextxy(10, 330, "Key left and right arrows to alter I/P level");
        outtextxy(10, 340, "Key F3 to toggle SB16 AGC on/off");
        outtextxy(10, 350, "ESC to exit");
        mgain = int16_t((mixerread(kMicLevel) >> 2) & 0x3E);
        snprintf(text, sizeof text, "MIC    Volume   -%2udB", unsigned(62 - mgain));
        outtextxy(40, 370, text);
        outtextxy(40, 380, (mixerread(kMicAgc) & 1) ? "AGC is OFF" : "AGC is ON");
        moveto(0, 127);
        lineto(639, 127);
        moveto(0, 255);
        lineto(0, 0);

        for (x = 0; x < kSweep; x++) {
            // Truncating division: silence is 128, one dot below the axis.
            y = int16_t(getdat() / 256 + 128);
            lineto(x, y);
            if (!bioskey(1)) continue;
            key = uint16_t(bioskey(0));
            switch (key) {
            case 0x4B00:  // left arrow: one level (2 dB) down, wrapping
                mgain = int16_t((mgain - 2) & 0x3E);
                mixerwrite(kMicLevel, uint8_t((mgain * 4) & 0xF8));
                break;
            case 0x4D00:  // right arrow: one level up, wrapping
                mgain = int16_t((mgain + 2) & 0x3E);
                mixerwrite(kMicLevel, uint8_t((mgain * 4) & 0xF8));
                break;
            case 0x3D00:  // F3: the AGC bit alone, inverted
                newagc = uint8_t((mixerread(kMicAgc) & 1) ^ 1);
                mixerwrite(kMicAgc, newagc);
                break;
            case 0x011B:  // ESC: the sweep still runs to the right edge
                leave = 1;
                break;
            }
        }
    } while (!leave);

    setrxdn();
    closegraph();
}
