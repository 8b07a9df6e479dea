// The receive screen's legend and status lines, and what each key does on
// that screen.
#include <cstdio>

#include "platform/graphics.h"
#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "transmit/transmit.h"

char opstring[80];

namespace {

constexpr uint8_t kMicLevel = 0x3A;  // mixer: microphone level in bits 7..3
constexpr uint8_t kMicAgc = 0x43;    // mixer: bit 0 set = AGC off
constexpr int16_t kThresholdMin = 1;
constexpr int16_t kThresholdMax = 50;

constexpr int kLegendX = 350;

struct LegendLine {
    int y;
    const char* text;
};
const LegendLine kLegend[] = {
    {1, "MIRAXTON RECEPTION"},
    {30, "<space> to Send Miraxton"},
    {50, "<Right Arrow> to increase input gain"},
    {60, "<Left Arrow> to decrease input gain"},
    {70, "<ESC> to return to Main Menu"},
    {90, "F5 to toggle SB16 AGC On/Off"},
    {100, "F6 to toggle Grey/Colour Scale"},
    {110, "F7 to raise threshold"},
    {120, "F8 to lower threshold"},
};

// What the receive loop does next: go on sampling, draw the screen again, or
// leave the mode.
constexpr int16_t kSample = 0, kRedraw = 1, kLeave = 2;

int16_t leave() { return kLeave; }

int16_t send() {
    closegraph();
    hellschtx();
    return kRedraw;
}

int16_t agc() {
    int16_t mix = int16_t((mixerread(kMicAgc) & 1) ^ 1);
    mixerwrite(kMicAgc, uint8_t(mix));
    return kRedraw;
}

// Grey takes effect in place through the colour registers; colour needs the
// default registers back, which only a fresh opening of the screen gives.
int16_t scale() {
    grey = int16_t(~grey);
    if (grey == -1) {
        greypal();
        return kSample;
    }
    return kRedraw;
}

int16_t raise() {
    if (threshold < kThresholdMax) threshold++;
    return kRedraw;
}

int16_t lower() {
    if (threshold > kThresholdMin) threshold--;
    return kRedraw;
}

// mgain is twice the 5-bit level; the mask makes it wrap at both ends.
void setmic(int step) {
    mgain = int16_t((mgain + step) & 0x3E);
    mixerwrite(kMicLevel, uint8_t((mgain * 4) & 0xF8));
}

int16_t gaindown() {
    setmic(-2);
    return kRedraw;
}

int16_t gainup() {
    setmic(+2);
    return kRedraw;
}

struct KeyAction {
    uint16_t code;
    int16_t (*action)();
};
const KeyAction kKeys[] = {
    {0x011B, leave},     // ESC
    {0x3920, send},      // space
    {0x3F00, agc},       // F5
    {0x4000, scale},     // F6
    {0x4100, raise},     // F7
    {0x4200, lower},     // F8
    {0x4B00, gaindown},  // left arrow
    {0x4D00, gainup},    // right arrow
};

}  // namespace

void hellschtitle() {
    char str[40];
    setcolor(15);
    for (const LegendLine& line : kLegend) outtextxy(kLegendX, line.y, line.text);
    mgain = int16_t((mixerread(kMicLevel) >> 2) & 0x3E);
    snprintf(opstring, sizeof opstring, "Mic Gain Set at = -%i dB ", 62 - mgain);
    outtextxy(kLegendX, 130, opstring);
    snprintf(opstring, sizeof opstring, "Threshold Set at = %i", threshold);
    outtextxy(kLegendX, 140, opstring);
    snprintf(str, sizeof str, "%s", (mixerread(kMicAgc) & 1) ? "AGC is OFF" : "AGC is ON");
    outtextxy(kLegendX, 150, str);
}

int16_t hellschkey(uint16_t c) {
    for (const KeyAction& key : kKeys)
        if (key.code == c) return key.action();
    return kSample;
}
