// What looking for call signs costs the reader: a tape line (about 17 s of
// text, 42 characters) of random characters, every one read surely, which
// is the most a line can hold to look at. The counter `x_real_time` is how
// many times faster than the text arrives; the reader as a whole must stay
// above 40,000.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "station/reader/call_signs.h"

namespace {

constexpr double kLineSeconds = 17.1;
constexpr int kLineChars = 42;

std::vector<host::ReadLine> random_lines(int n) {
    const std::string charset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,/?+-=~      ";
    std::mt19937 random(1);
    std::uniform_int_distribution<size_t> pick(0, charset.size() - 1);
    std::vector<host::ReadLine> lines(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        host::ReadLine& l = lines[size_t(k)];
        l.start = {int64_t(k * kLineSeconds * 1e9), false};
        l.tone_hz = 857.8;
        for (int i = 0; i < kLineChars; ++i) l.text += charset[pick(random)];
        // A sending among the noise now and then.
        if (k % 16 == 0) l.text.replace(0, 22, "CQ CQ DE AB1CD AB1CD K");
        l.confidence.assign(l.text.size(), 1.0f);
    }
    return lines;
}

void BM_CallSignsOfALine(benchmark::State& state) {
    const std::vector<host::ReadLine> lines = random_lines(1024);
    host::CallSignSpotter spotter;
    size_t k = 0, heard = 0;
    for (auto _ : state) {
        heard += spotter.heard(lines[k++ % lines.size()]).size();
        benchmark::DoNotOptimize(heard);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()) * kLineSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallSignsOfALine);

}  // namespace
