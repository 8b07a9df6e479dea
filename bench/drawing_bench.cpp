// What the receive screen and the transmit echo line cost per call on the
// stand-in: the drawing of one received pixel, and one redraw of the line.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/conio.h"
#include "platform/graphics.h"
#include "platform/pc/machine.h"
#include "platform/power.h"

namespace {

// One pixel of the receive screen: a scope point, then the 2x2 blocks of
// both copies in the raster band, then back to the scope.
void BM_ReceivedPixelDrawing(benchmark::State& state) {
    pc::MachineConfig config;
    config.sound_card = false;
    pc::Machine m(std::move(config));
    dos::Boot boot;
    int16_t driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    setviewport(1, 1, 127, 127, 1);
    int i = 1, horz = 0, vert = 26;
    for (auto _ : state) {
        int level = i & 15;
        lineto(i, 64 - level);
        if (++i == 128) i = 1, moveto(1, 64 - level);
        int savex = getx(), savey = gety();
        setviewport(0, 200, 600, 254, 1);
        for (int dx = 0; dx < 2; ++dx) {
            putpixel(horz + dx, vert - 1, level);
            putpixel(horz + dx, vert, level);
            putpixel(horz + dx, vert + 27, level);
            putpixel(horz + dx, vert + 26, level);
        }
        horz = (horz + 2) % 600;
        setviewport(1, 1, 127, 127, 1);
        moveto(savex, savey);
    }
    closegraph();
}
BENCHMARK(BM_ReceivedPixelDrawing);

// The transmit screen's echo line redrawn with a full type-ahead line.
void BM_EchoLineRedraw(benchmark::State& state) {
    pc::MachineConfig config;
    config.sound_card = false;
    pc::Machine m(std::move(config));
    dos::Boot boot;
    window(2, 20, 79, 20);
    textbackground(3);
    textcolor(15);
    const std::string line(78, 'e');
    for (auto _ : state) {
        clrscr();
        cprintf("%s", line.c_str());
    }
}
BENCHMARK(BM_EchoLineRedraw);

}  // namespace
