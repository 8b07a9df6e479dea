// What the tone shift costs the program's thread: a second of audio at the
// receiver's 7844 Hz shifted in blocks of 256 samples, as the input jack
// shifts the radio's audio for a tone other than the receiver's own; and
// what a skimmed receiver's band costs it likewise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "station/tuning/band_shift.h"
#include "station/tuning/tone_shift.h"

namespace {

constexpr int kRate = 7844;
constexpr size_t kBlock = 256;

// A second of a 1200 Hz tone through `shifter`, in blocks.
template <class Shifter>
void second_through(benchmark::State& state, Shifter& shifter) {
    std::vector<float> second(kRate);
    for (size_t i = 0; i < second.size(); ++i) second[i] = float(0.2 * std::sin(2 * M_PI * 1200 * double(i) / kRate));
    std::vector<float> work(second.size());
    for (auto _ : state) {
        work = second;
        for (size_t at = 0; at < work.size(); at += kBlock) shifter.process(&work[at], std::min(kBlock, work.size() - at));
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_ToneShiftSecond(benchmark::State& state) {
    host::ToneShift shift(857.84 - 1200, kRate);
    second_through(state, shift);
}
BENCHMARK(BM_ToneShiftSecond)->Unit(benchmark::kMicrosecond);

// A skimmed receiver's band taken out at 1200 Hz and moved to the
// receiver's tone.
void BM_BandShiftSecond(benchmark::State& state) {
    host::BandShift band(1200, 857.84, kRate);
    second_through(state, band);
}
BENCHMARK(BM_BandShiftSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
