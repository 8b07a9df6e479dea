// What waiting on the card costs in real time: the receiver's capture loop
// (getdat at 7844 Hz, every second sample) on a PC paced by wall time, for
// 20 seconds, with the input jack silent or playing a WAV file through the
// resampler. The figure is the process's CPU time (getrusage, user and
// system) as a share of one core over the wall time: `cpu_percent`.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/conio.h"
#include "host/audio/wav_input.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"
#include "support/wav_file.h"

namespace {

constexpr int kSeconds = 20;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// A tone at the receiver's frequency, long enough for the run, at a rate
// that the jack must resample.
std::string tone_file() {
    std::string path = (std::filesystem::temp_directory_path() / ("zavuziza-idle-" + std::to_string(getpid()) + ".wav")).string();
    std::vector<short> s(44100 * (kSeconds + 2));
    for (size_t i = 0; i < s.size(); ++i) s[i] = short(std::lround(8000 * std::sin(2 * M_PI * 857.8 * double(i) / 44100)));
    support::write_wav(path, s, 44100);
    return path;
}

void capture_in_real_time(benchmark::State& state, std::shared_ptr<pc::InputJack> input) {
    for (auto _ : state) {
        pc::MachineConfig config;
        config.clock = std::make_unique<pc::RealTimeClock>();
        config.input = input;
        pc::Machine m(std::move(config));
        dos::Boot boot;
        basesamplerate = 7844;
        decim = 2;
        initdsp_rx();
        double cpu0 = cpu_seconds();
        auto wall0 = std::chrono::steady_clock::now();
        long sum = 0;
        for (int n = 0; n < 3922 * kSeconds; ++n) sum += getdat();
        double cpu = cpu_seconds() - cpu0;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        benchmark::DoNotOptimize(sum);
        setrxdn();
        restore_interrupt_line();
        state.counters["cpu_percent"] = 100 * cpu / wall;
        state.counters["wall_s"] = wall;
    }
}

void BM_GetdatRealTimeSilentInput(benchmark::State& state) { capture_in_real_time(state, nullptr); }
BENCHMARK(BM_GetdatRealTimeSilentInput)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GetdatRealTimeWavInput(benchmark::State& state) {
    std::string path = tone_file();
    capture_in_real_time(state, std::make_shared<host::WavInputJack>(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_GetdatRealTimeWavInput)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
