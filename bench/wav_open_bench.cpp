// What an --input file adds to the terminal's start-up: the executable run
// headless on a PC without a sound card (it ends at once, after opening its
// files), with no input, a ten-minute 48 kHz recording, and a sparse 4 GB
// one. Opening reads the header, not the sound, so the three match.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "run_exe.h"
#include "support/wav_file.h"

namespace {

std::string scratch_file(const char* name) {
    return (std::filesystem::temp_directory_path() / ("zavuziza-open-" + std::to_string(getpid()) + "-" + name))
        .string();
}

std::string long_recording() {
    std::string path = scratch_file("long.wav");
    std::vector<short> second(48000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = short(std::lround(8000 * std::sin(2 * M_PI * 857.8 * double(i) / 48000)));
    support::WavWriter file(path, 48000);
    for (int s = 0; s < 600; ++s) file.write(second);
    return path;
}

// A header promising almost 4 GB of sound, and a file of that size whose
// sound is a hole: every byte reads as silence, none is on the disk.
std::string sparse_recording() {
    std::string path = scratch_file("sparse.wav");
    support::write_wav(path, std::vector<short>(1), 48000);
    const uint32_t data = 0xFFFFFFF0u;
    int fd = open(path.c_str(), O_RDWR);
    unsigned char length[4] = {uint8_t(data), uint8_t(data >> 8), uint8_t(data >> 16), uint8_t(data >> 24)};
    unsigned char riff[4] = {uint8_t(data + 36), uint8_t((data + 36) >> 8), uint8_t((data + 36) >> 16),
                             uint8_t((data + 36) >> 24)};
    if (pwrite(fd, riff, 4, 4) != 4 || pwrite(fd, length, 4, 40) != 4 || ftruncate(fd, off_t(44) + data) != 0)
        path.clear();
    close(fd);
    return path;
}

void BM_StartUp(benchmark::State& state) {
    std::string input;
    if (state.range(0) == 1) input = long_recording();
    if (state.range(0) == 2) input = sparse_recording();
    if (state.range(0) != 0 && input.empty()) {
        state.SkipWithError("cannot make the recording");
        return;
    }
    std::vector<std::string> args = {ZAVUZIZA_EXE, "--headless", "--no-card"};
    if (!input.empty()) args.insert(args.end(), {"--input", input});
    int status = 0;
    for (auto _ : state) status = run_exe(args);
    if (!input.empty()) std::filesystem::remove(input);
    // Without a card the program ends with status 1 at once; 2 would be
    // the input refused.
    if (status != 1) state.SkipWithError("the terminal did not start as it should");
    state.SetLabel(state.range(0) == 0 ? "no input" : state.range(0) == 1 ? "10 min at 48 kHz" : "sparse 4 GB");
}
BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
