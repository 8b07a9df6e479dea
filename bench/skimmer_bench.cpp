// The skimmer's goals. Eight Hell signals at +6 dB over the noise in
// 2500 Hz, 250 Hz apart, each starting at its own time: how long after its
// start each is found (the counters: the slowest, and how many were found
// at all). Hours of carriers, CW and noise with no Hell signal in them: how
// many signals are found there (the goal is none), at random tones,
// strengths and speeds, a new mixture every ten minutes. And --decode
// --skim of a 10-minute 48 kHz recording of eight signals, end to end (its
// wall time, and the processor time of it and all its receivers: times
// real time on one core), and the whole station skimming live (--monitor
// playing a recording at real speed): its share of one core.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run_exe.h"
#include "station/skimmer/signal_finder.h"
#include "support/band_signal.h"
#include "support/wav_file.h"

namespace {

constexpr int kRate = 7844;

band::Band eight_signals(double seconds, int rate_hz, uint32_t seed) {
    band::Band b;
    b.rate_hz = rate_hz;
    b.seconds = seconds;
    b.seed = seed;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ppm(-1000, 1000), offset(-5, 5);
    for (int i = 0; i < 8; ++i) {
        band::Hell h{420 + 260.0 * i + offset(random), 6, ppm(random)};
        h.start_s = 2.0 + 1.5 * i;
        b.hell.push_back(h);
    }
    return b;
}

// The terminal measured: this build's, or BENCH_EXE's (another build,
// measured with the same recordings).
std::string exe() {
    const char* other = std::getenv("BENCH_EXE");
    return other && *other ? other : ZAVUZIZA_EXE;
}

// The processor time of the children waited for so far, in seconds: a
// child's own and that of every child it waited for in turn.
double children_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// A band of signals strong enough for the receivers to paint, as a 48 kHz
// recording with a time of its own.
void write_band(const std::filesystem::path& path, band::Band b) {
    b.noise_rms = 300;
    for (band::Hell& h : b.hell) h.snr_db = 30;
    const std::vector<float> s = band::make(b);
    std::vector<int16_t> words(s.size());
    for (size_t i = 0; i < s.size(); ++i) words[i] = int16_t(std::clamp(std::lround(s[i]), -32768L, 32767L));
    support::WavLayout layout;
    layout.bext = support::BroadcastTime{"2024-03-01", "14:00:00"};
    support::write_wav(path, words, b.rate_hz, layout);
}

void BM_EightSignalsFound(benchmark::State& state) {
    double slowest = 0, found = 0, worst_tone_error = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const band::Band b = eight_signals(20, kRate, uint32_t(100 + runs));
        const std::vector<float> s = band::make(b);
        state.ResumeTiming();
        host::SignalFinder finder(kRate);
        std::vector<double> found_at(b.hell.size(), -1);
        finder.on_change = [&](host::SignalFinder::Change c, const host::FoundSignal& f) {
            if (c != host::SignalFinder::Change::appeared) return;
            for (size_t i = 0; i < b.hell.size(); ++i) {
                const double sent = b.hell[i].tone_hz * (1 + b.hell[i].ppm * 1e-6);
                if (std::abs(f.tone_hz - sent) < 20 && found_at[i] < 0) {
                    found_at[i] = finder.time_s() - b.hell[i].start_s;
                    worst_tone_error = std::max(worst_tone_error, std::abs(f.tone_hz - sent));
                }
            }
        };
        for (size_t at = 0; at < s.size(); at += 256) finder.feed(&s[at], std::min<size_t>(256, s.size() - at));
        for (double t : found_at) {
            if (t >= 0) ++found;
            slowest = std::max(slowest, t);
        }
        ++runs;
    }
    state.counters["found_of_8"] = found / runs;
    state.counters["slowest_s"] = slowest;
    state.counters["worst_tone_error_hz"] = worst_tone_error;
}
BENCHMARK(BM_EightSignalsFound)->Unit(benchmark::kMillisecond)->Iterations(10);

// Ten minutes of carriers, CW and noise, a new mixture each time.
band::Band no_hell(uint32_t seed) {
    band::Band b;
    b.rate_hz = kRate;
    b.seconds = 600;
    b.seed = seed;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> tone(300, 2700), snr(0, 50), wpm(10, 45), count(0, 4.99);
    for (int i = int(count(random)); i > 0; --i) b.carriers.push_back({tone(random), snr(random)});
    for (int i = int(count(random)); i > 0; --i) b.cw.push_back({tone(random), snr(random), wpm(random)});
    return b;
}

void BM_NoSignalInCarriersCwAndNoise(benchmark::State& state) {
    double hours = 0, reported = 0;
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<float> s = band::make(no_hell(seed++));
        state.ResumeTiming();
        host::SignalFinder finder(kRate);
        finder.on_change = [&](host::SignalFinder::Change c, const host::FoundSignal& f) {
            if (c != host::SignalFinder::Change::appeared) return;
            ++reported;
            std::fprintf(stderr, "mixture %u: a signal at %.1f Hz at %.1f s\n", seed - 1, f.tone_hz, finder.time_s());
        };
        for (size_t at = 0; at < s.size(); at += 4096) finder.feed(&s[at], std::min<size_t>(4096, s.size() - at));
        hours += 600.0 / 3600;
    }
    state.counters["hours"] = hours;
    state.counters["signals_reported"] = reported;
    state.counters["x_real_time"] = benchmark::Counter(hours * 3600, benchmark::Counter::kIsRate);
}
// ZAVUZIZA_BENCH_HOURS sets how many hours (default 1).
const int kNoHellRuns = [] {
    const char* h = std::getenv("ZAVUZIZA_BENCH_HOURS");
    return std::max(1, int(std::lround((h ? std::atof(h) : 1.0) * 6)));
}();
BENCHMARK(BM_NoSignalInCarriersCwAndNoise)->Unit(benchmark::kMillisecond)->Iterations(kNoHellRuns);

void BM_DecodeSkimTenMinutes(benchmark::State& state) {
    namespace fs = std::filesystem;
    char dir_pattern[] = "/tmp/zavuziza-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(dir_pattern);
    write_band(dir / "band.wav", eight_signals(600, 48000, 7));
    double wall = 0, cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        fs::remove_all(dir / "tapes");
        const auto began = std::chrono::steady_clock::now();
        const double cpu_before = children_cpu_seconds();
        const int status = run_exe({exe(), "--decode", "band.wav", "--skim", "--tape-dir", "tapes"}, dir.string());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        cpu += children_cpu_seconds() - cpu_before;
        ++runs;
        if (status != 0) state.SkipWithError("--decode --skim failed");
    }
    int tapes = 0;
    for (const auto& e : fs::directory_iterator(dir / "tapes")) tapes += e.path().extension() == ".png";
    state.counters["tapes"] = tapes;
    state.counters["x_real_time"] = 600.0 * runs / wall;
    state.counters["x_real_time_one_core"] = 600.0 * runs / cpu;
    // ZAVUZIZA_BENCH_KEEP: the recording and the last run's tapes and texts
    // are left where they are (said on standard error), to be compared.
    if (const char* keep = std::getenv("ZAVUZIZA_BENCH_KEEP"); keep && *keep)
        std::fprintf(stderr, "the recording and its tapes are kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
}
BENCHMARK(BM_DecodeSkimTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole station live: the monitor, its own PC and a receiver for each
// signal, receiving a recording as it plays at real speed, for as long as
// it plays (the receivers' starts included). The band holds as many
// signals as fit 240 Hz apart or more (the finder takes closer ones for
// one), all of them from the first seconds on.
void BM_LiveSkim(benchmark::State& state) {
    namespace fs = std::filesystem;
    const int signals = int(state.range(0));
    const double seconds = 60;
    char dir_pattern[] = "/tmp/zavuziza-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(dir_pattern);
    band::Band b;
    b.rate_hz = 48000;
    b.seconds = seconds;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> ppm(-1000, 1000);
    const double spacing = 2300.0 / std::max(1, signals - 1);
    for (int i = 0; i < signals; ++i) b.hell.push_back({350 + spacing * i, 30, ppm(random)});
    write_band(dir / "band.wav", b);
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        fs::remove_all(dir / "tapes");
        const double cpu_before = children_cpu_seconds();
        const int status =
            run_exe({exe(), "--monitor", "--input", "band.wav", "--skim", "--tape-dir", "tapes"}, dir.string());
        cpu += children_cpu_seconds() - cpu_before;
        ++runs;
        if (status != 0) state.SkipWithError("--monitor --skim failed");
    }
    int tapes = 0;
    for (const auto& e : fs::directory_iterator(dir / "tapes")) tapes += e.path().extension() == ".png";
    // The monitor's own tape, and one for each signal received.
    state.counters["receivers"] = tapes - 1;
    state.counters["percent_of_a_core"] = 100 * cpu / (seconds * runs);
    fs::remove_all(dir);
}
BENCHMARK(BM_LiveSkim)->Arg(1)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
