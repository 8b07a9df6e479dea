// What the engines cost on the stand-in with the simulated clock: one second
// of the receiver's capture (7844 Hz, every second sample) and one second of
// transmission (21446 Hz), card, DMA and interrupts included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "platform/conio.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"

namespace {

// A live source at the input jack, silent: it never runs out, so a PC that
// captures always has more to come (without one it switches off).
struct LiveSilence : pc::InputJack {
    void read(int, float* out, size_t count) override { std::fill(out, out + count, 0.0f); }
};

void BM_GetdatOneSecond(benchmark::State& state) {
    pc::MachineConfig config;
    config.input = std::make_shared<LiveSilence>();
    pc::Machine m(std::move(config));
    dos::Boot boot;
    basesamplerate = 7844;
    decim = 2;
    initdsp_rx();
    long sum = 0;
    for (auto _ : state)
        for (int n = 0; n < 3922; ++n) sum += getdat();
    benchmark::DoNotOptimize(sum);
    setrxdn();
    restore_interrupt_line();
    state.SetItemsProcessed(state.iterations() * 3922);
}
BENCHMARK(BM_GetdatOneSecond)->Unit(benchmark::kMillisecond);

void BM_PutdatOneSecond(benchmark::State& state) {
    pc::Machine m;
    dos::Boot boot;
    basesamplerate = 21446;
    initdsp_tx();
    for (auto _ : state)
        for (int n = 0; n < 21446; ++n) putdat(n & 0x3FFF);
    settxdn();
    restore_interrupt_line();
    state.SetItemsProcessed(state.iterations() * 21446);
}
BENCHMARK(BM_PutdatOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
