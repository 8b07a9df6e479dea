// What the waterfall costs the window: a second of the radio's audio at the
// receiver's 7844 Hz fed in blocks of 256 samples, as the input jack hands
// it over, turned into lines and drawn into the strip at each wake-up. The
// picture_hash counter is a hash of every strip drawn and every line's
// levels over the first seconds, with the tone moved once: the same build
// of the picture gives the same hash.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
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

// FNV-1a over 32-bit words.
uint32_t hashed(uint32_t hash, const uint32_t* words, size_t n) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ words[i]) * 16777619u;
    return hash;
}

uint32_t picture_hash(const std::vector<float>& second) {
    host::Waterfall waterfall(host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines);
    host::TuningControl tuning(857.84, nullptr, nullptr);
    host::WaterfallStrip strip(waterfall, tuning);
    strip.show_marks([] { return std::vector<host::WaterfallMark>{{1500.0, "CQ DE TEST"}}; });
    std::vector<uint32_t> dots(size_t(host::WaterfallStrip::kWidth) * host::WaterfallStrip::kLines);
    const host::StripCanvas canvas{dots.data(), host::WaterfallStrip::kWidth, host::WaterfallStrip::kLines,
                                   host::WaterfallStrip::kWidth};
    uint32_t hash = 2166136261u;
    uint64_t seen = 0;
    std::vector<uint8_t> levels;
    for (int round = 0; round < 4; ++round) {
        if (round == 2) tuning.step_tone(10);
        for (size_t at = 0; at < second.size(); at += kBlock) {
            waterfall.feed(kRate, &second[at], std::min(kBlock, second.size() - at));
            if (!strip.wants_redraw()) continue;
            strip.draw(canvas);
            hash = hashed(hash, dots.data(), dots.size());
            levels.clear();
            seen = waterfall.rows_since(seen, levels);
            for (uint8_t level : levels) hash = (hash ^ level) * 16777619u;
        }
    }
    return hash;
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
    char label[32];
    std::snprintf(label, sizeof label, "picture %08x", picture_hash(second));
    state.SetLabel(label);
}
BENCHMARK(BM_WaterfallSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
