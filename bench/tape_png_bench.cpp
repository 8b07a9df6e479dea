// What a tape line costs to put on disk, with the tape's own appending
// writer and with a library that writes the whole picture each time
// (stb_image_write, as the screenshots are written). The receive screen
// makes a tape line about every 15 seconds, some 240 an hour; the argument
// is how many lines the tape holds already (an hour's file ends at about
// 240). Each version is written beside the tape and renamed over it, as
// the tape's writer does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "station/tape/tape_png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// A received line: a black band with a writing's worth of white dots
// (pairs of rows alike, as the receiver paints them), the margin's time.
std::vector<uint32_t> a_line(int k) {
    host::TapeLine line;
    line.start = {(1'709'301'900LL + 15 * k) * 1'000'000'000LL, false};
    line.band.assign(size_t(host::TapeLine::kBandWidth) * host::TapeLine::kBandRows, 0);
    uint32_t noise = 12345u + uint32_t(k);
    for (int y = 0; y + 1 < host::TapeLine::kBandRows; y += 2)
        for (int x = 0; x < host::TapeLine::kBandWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            if ((noise >> 24) < 40) {
                line.band[size_t(y) * host::TapeLine::kBandWidth + size_t(x)] = 0xFFFFFF;
                line.band[size_t(y + 1) * host::TapeLine::kBandWidth + size_t(x)] = 0xFFFFFF;
            }
        }
    std::vector<uint32_t> rows;
    host::TapeImage::render(line, k == 0, rows);
    return rows;
}

std::string temp_path(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("zavuziza-") + name + "-" + std::to_string(getpid()) + ".png"))
        .string();
}

void BM_TapeAppendLine(benchmark::State& state) {
    const std::string path = temp_path("append");
    host::TapePngFile tape(path, {"bench", "BENCH1", "857.84 Hz", "zavuziza bench"}, {0, false}, false);
    int k = 0;
    for (; k < state.range(0); ++k) tape.append(a_line(k));
    const std::vector<uint32_t> next = a_line(k);
    for (auto _ : state) tape.append(next);
    std::filesystem::remove(path);
}
BENCHMARK(BM_TapeAppendLine)->Arg(0)->Arg(60)->Arg(120)->Arg(240)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_TapeRewriteWithLibrary(benchmark::State& state) {
    const std::string path = temp_path("library");
    std::vector<uint8_t> rgb;
    for (int k = 0; k <= state.range(0); ++k)
        for (uint32_t dot : a_line(k)) rgb.insert(rgb.end(), {uint8_t(dot >> 16), uint8_t(dot >> 8), uint8_t(dot)});
    const int rows = int(rgb.size() / (3 * host::TapeImage::kWidth));
    for (auto _ : state) {
        std::vector<unsigned char> png;
        auto append = [](void* context, void* data, int size) {
            auto& out = *static_cast<std::vector<unsigned char>*>(context);
            out.insert(out.end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        };
        stbi_write_png_to_func(append, &png, host::TapeImage::kWidth, rows, 3, rgb.data(), host::TapeImage::kWidth * 3);
        const std::string beside = path + ".new";
        std::FILE* f = std::fopen(beside.c_str(), "wb");
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
        std::rename(beside.c_str(), path.c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_TapeRewriteWithLibrary)->Arg(0)->Arg(60)->Arg(120)->Arg(240)->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
