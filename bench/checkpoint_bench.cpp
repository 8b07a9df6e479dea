// What a DOS call costs when its checkpoint finds nothing due: no time has
// passed on the simulated clock and no chip changed, as between two of the
// card's blocks in the receive loop (7,500 such calls an audio second).
// Each figure is one call; the card is capturing, as it is there.
#include <benchmark/benchmark.h>

#include "platform/conio.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"

namespace {

// A PC with the card capturing at the receiver's rate and the receive
// screen's graphics mode open, as hellsch leaves it between pixels.
struct CapturingPc {
    pc::Machine m;
    dos::Boot boot;
    CapturingPc() {
        basesamplerate = 7844;
        decim = 2;
        initdsp_rx();
        int16_t driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
    }
    ~CapturingPc() {
        closegraph();
        setrxdn();
        restore_interrupt_line();
    }
};

void BM_CheckpointNothingDue(benchmark::State& state) {
    CapturingPc pc;
    for (auto _ : state) pc.m.checkpoint();
}
BENCHMARK(BM_CheckpointNothingDue);

// The key test of every received sample.
void BM_BioskeyNoKey(benchmark::State& state) {
    CapturingPc pc;
    for (auto _ : state) benchmark::DoNotOptimize(bioskey(1));
}
BENCHMARK(BM_BioskeyNoKey);

// A graphics call that draws nothing (the scope's getx after each pixel).
void BM_GraphicsCallNothingDrawn(benchmark::State& state) {
    CapturingPc pc;
    for (auto _ : state) benchmark::DoNotOptimize(getx());
}
BENCHMARK(BM_GraphicsCallNothingDrawn);

// A dot: the call after it finds the screen changed.
void BM_PutpixelThenCheckpoint(benchmark::State& state) {
    CapturingPc pc;
    int x = 0;
    for (auto _ : state) {
        putpixel(x, 300, x & 15);
        x = (x + 1) % 640;
    }
}
BENCHMARK(BM_PutpixelThenCheckpoint);

}  // namespace
