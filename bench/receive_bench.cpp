// The receive side's speed: the per-sample work of the receiver (filter,
// magnitude sum, delay-line shift) in samples per second, one at a time and
// in the lanes, and a whole headless run of received Hell as a multiple of
// real time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "receive/receive.h"
#include "run_exe.h"
#include "support/wav_file.h"
#include "transmit/transmit.h"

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

// The receive loop's sums over a second of input, a pixel every 16 samples,
// through `filter`: the plain filter a sample at a time, or the lanes, a
// pixel's 16 samples side by side.
template <int32_t (*filter)(int)>
void receive_per_sample(benchmark::State& state) {
    const std::vector<int> input = received_second();
    int32_t store = 0;
    int count = 0;
    int32_t pixels = 0;
    for (auto _ : state) {
        for (int s : input) {
            store += filter(s);
            if (++count == kPixelSamples) {
                count = 0;
                pixels += store / 4096;
                store = 0;
            }
        }
        benchmark::DoNotOptimize(pixels);
    }
    hellflush();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void BM_ReceiverPerSample(benchmark::State& state) { receive_per_sample<hellfilter>(state); }
BENCHMARK(BM_ReceiverPerSample);

void BM_ReceiverPerSampleInLanes(benchmark::State& state) { receive_per_sample<hellqueue>(state); }
BENCHMARK(BM_ReceiverPerSampleInLanes);

}  // namespace

// Ten minutes of received Hell, headless on the simulated clock, through the
// whole executable: card, DMA, interrupts, the receive loop and its drawing.
// Reported as a multiple of real time.
namespace {

constexpr int kTxRateHz = 21446;
constexpr double kRunSeconds = 600;

// Hell text keyed as the transmitter keys it, from its glyph table.
std::vector<int16_t> hell_recording(double seconds) {
    const std::string text = "CQ CQ DE AB1CD AB1CD PSE K 0123456789 THE QUICK BROWN FOX ";
    int16_t tone[175];
    for (int i = 0; i < 175; i++) tone[i] = int16_t(std::sin(i * 43.9822964 / 175) * 15000);
    std::vector<int16_t> out;
    out.reserve(size_t(seconds * kTxRateHz) + 8575);
    while (double(out.size()) < seconds * kTxRateHz)
        for (char ch : text) {
            const char* at = ch == ' ' ? nullptr : std::strchr(vocab, ch);
            for (int col = 0; col < 7; col++) {
                int pattern = at ? hellet[at - vocab][col] : 0;
                out.insert(out.end(), 350, 0);
                for (int row = 0; row < 5; row++)
                    for (int i = 0; i < 175; i++) out.push_back((pattern >> row) & 1 ? tone[i] : 0);
            }
        }
    return out;
}

void BM_ReceiveTenMinutesHeadless(benchmark::State& state) {
    char pattern[] = "/tmp/zavuziza-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::filesystem::path dir = pattern;
    support::write_wav(dir / "hell.wav", hell_recording(kRunSeconds), kTxRateHz);
    std::ofstream(dir / "CALLSIGN.TXT") << "AB1CD\n";
    const std::string script = "2<Enter><wait " + std::to_string(int(kRunSeconds)) + "><Esc>3<Enter>";
    int status = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status = run_exe({ZAVUZIZA_EXE, "--headless", "--input", (dir / "hell.wav").string(), "--script=" + script,
                          "--max-seconds", std::to_string(int(kRunSeconds) + 60)},
                         dir.string());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(dir);
    if (status != 0) state.SkipWithError("the run did not end with status 0");
    state.counters["times_real_time"] = kRunSeconds / seconds;
}
BENCHMARK(BM_ReceiveTenMinutesHeadless)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
