// What shaping the transmission costs the program's thread: a second of the
// card's 21446 Hz tone, keyed on and off at the pixels' edges, band-passed
// in the blocks the card moves, as TunedOutput does on the way to the
// playback device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "station/tuning/transmit_shape.h"

namespace {

constexpr int kRate = 21446;
constexpr size_t kBlock = 512;
constexpr size_t kPixelSamples = 175;

void BM_TransmitShapeSecond(benchmark::State& state) {
    host::TransmitShape shape(kRate / 25.0, kRate);
    std::vector<float> second(kRate);
    for (size_t i = 0; i < second.size(); ++i)
        if ((i / kPixelSamples) % 3 != 0) second[i] = float(15000 * std::sin(2 * M_PI * double(i) / 25));
    std::vector<float> work(second.size());
    for (auto _ : state) {
        work = second;
        for (size_t at = 0; at < work.size(); at += kBlock)
            shape.process(&work[at], std::min(kBlock, work.size() - at));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_TransmitShapeSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
