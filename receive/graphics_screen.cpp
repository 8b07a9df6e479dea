// The 640x480 16-colour screen of both graphic modes, its colour and grey
// scales, and the menu's beep.
#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "receive/receive.h"

palettetype newpalette;
int16_t g_driver = VGA;
int16_t g_mode = VGAHI;
int16_t grey = 0;
union REGS regs;
int16_t r, g, b;

namespace {
constexpr uint16_t kSetColourRegister = 0x1010;  // INT 10h AH=10h AL=10h
constexpr unsigned kBeepHz = 500;
constexpr unsigned kBeepMs = 200;
}  // namespace

// Opens the screen with the colour scale, or the grey scale when the operator
// chose it. Each opening is a fresh mode set, so the colour registers start
// from the VGA's defaults: the way back from grey to colour goes through here.
int16_t setupgraph() {
    initgraph(&g_driver, &g_mode, "");
    if (graphresult() != grOk) return 0;
    setallpalette(&newpalette);
    if (grey == -1) greypal();
    return -1;
}

// Colour i becomes the grey 4i + 3 on the 0..63 scale: colour register i is
// loaded with that grey and palette register i pointed at it.
void greypal() {
    for (int16_t i = 0; i < 16; i++) {
        b = g = r = int16_t(i * 4 + 3);
        regs.x.ax = kSetColourRegister;
        regs.x.bx = uint16_t(i);
        regs.h.ch = uint8_t(g);
        regs.h.cl = uint8_t(b);
        regs.h.dh = uint8_t(r);
        int86(0x10, &regs, &regs);
        setpalette(i, i);
    }
}

void beep() {
    sound(kBeepHz);
    delay(kBeepMs);
    nosound();
}

// Neither mode can run without its screen: it has stopped capture when this
// is called, and the message stays on the text screen until a key is pressed,
// since the menu clears the screen when it is drawn again.
void nographics() {
    cputs("Cannot open the graphics screen\n");
    cputs("Press any key to return   :");
    getch();
}
