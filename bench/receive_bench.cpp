// The receiver's per-sample work: the 100-tap filter, the magnitude sum and
// the delay-line shift, in samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "receive/receive.h"

namespace {

// A second of a keyed 857.8 Hz tone with a little noise, at the filter's
// 3922 samples per second, as 16-bit samples.
std::vector<int> received_second() {
    std::vector<int> s(3922);
    uint32_t noise = 12345;
    for (size_t n = 0; n < s.size(); n++) {
        noise = noise * 1664525u + 1013904223u;
        bool keyed = (n / 32) % 3 != 0;
        double tone = keyed ? 12000 * std::sin(2 * std::numbers::pi * 857.8 * double(n) / 3922) : 0;
        s[n] = int(tone) + int(noise >> 24) - 128;
    }
    return s;
}

void BM_ReceiverPerSample(benchmark::State& state) {
    const std::vector<int> input = received_second();
    int32_t store = 0;
    int count = 0;
    int32_t pixels = 0;
    for (auto _ : state) {
        for (int s : input) {
            store += hellfilter(s);
            if (++count == 16) {
                count = 0;
                pixels += store / 4096;
                store = 0;
            }
        }
        benchmark::DoNotOptimize(pixels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_ReceiverPerSample);

}  // namespace
