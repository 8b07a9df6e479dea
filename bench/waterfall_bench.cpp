// What the waterfall costs the window: a second of the radio's audio at the
// receiver's 7844 Hz fed in blocks of 256 samples, as the input jack hands
// it over, turned into lines and drawn into the strip at each wake-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "station/tuning/tuning_control.h"
#include "station/tuning/waterfall.h"
#include "host/window/waterfall_strip.h"

namespace {

constexpr int kRate = 7844;
constexpr size_t kBlock = 256;

std::vector<float> a_second_of_signal_and_noise() {
    std::vector<float> s(kRate);
    uint32_t noise = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        s[i] = float(0.2 * std::sin(2 * M_PI * 1200 * double(i) / kRate) + 0.01 * (double(noise >> 8) / (1 << 24) - 0.5));
    }
    return s;
}

void BM_WaterfallSecond(benchmark::State& state) {
    host::Waterfall waterfall(host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines);
    host::TuningControl tuning(857.84, nullptr, nullptr);
    host::WaterfallStrip strip(waterfall, tuning);
    const std::vector<float> second = a_second_of_signal_and_noise();
    std::vector<uint32_t> dots(size_t(host::WaterfallStrip::kWidth) * host::WaterfallStrip::kLines);
    const host::StripCanvas canvas{dots.data(), host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines,
                                   host::WaterfallStrip::kWidth};
    for (auto _ : state) {
        for (size_t at = 0; at < second.size(); at += kBlock) {
            waterfall.feed(kRate, &second[at], std::min(kBlock, second.size() - at));
            if (strip.wants_redraw()) strip.draw(canvas);
        }
        benchmark::DoNotOptimize(dots.data());
    }
}
BENCHMARK(BM_WaterfallSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
