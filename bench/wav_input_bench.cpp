// What the input jack costs a recording's decode: a ten-minute 48 kHz
// recording read at the receiver's 7844 Hz in blocks of 256 samples, as the
// card's capture asks for it (decoding and resampling), in 16-bit words and
// in floats.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/audio/wav_input.h"
#include "support/wav_file.h"

namespace {

constexpr int kFileRate = 48000;
constexpr int kCardRate = 7844;
constexpr int kSeconds = 600;
constexpr size_t kBlock = 256;

std::string recording(int format) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zavuziza-input-" + std::to_string(getpid()) + "-" + std::to_string(format) + ".wav"))
                                 .string();
    std::vector<float> second(kFileRate);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = float(0.25 * std::sin(2 * M_PI * 857.8 * double(i) / kFileRate));
    support::WavWriter file(path, kFileRate, {.format = SF_FORMAT_WAV | format});
    for (int s = 0; s < kSeconds; ++s) file.write(second);
    return path;
}

void BM_InputTenMinutes(benchmark::State& state) {
    const std::string path = recording(int(state.range(0)));
    std::vector<float> block(kBlock);
    const size_t blocks = size_t(kCardRate) * kSeconds / kBlock;
    for (auto _ : state) {
        host::WavInputJack jack(path);
        for (size_t b = 0; b < blocks; ++b) jack.read(kCardRate, block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
    }
    std::filesystem::remove(path);
    state.counters["x_real_time"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InputTenMinutes)->Arg(SF_FORMAT_PCM_16)->Arg(SF_FORMAT_FLOAT)->Unit(benchmark::kMillisecond);

}  // namespace
