#pragma once
// Recordings that the tests and benchmarks hand to the input jack and the
// decoder, written through libsndfile as any recording program would write
// them. Kept apart from the GoogleTest fixtures so that the benchmarks can
// write their recordings too.
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace support {

// A broadcast-wave origination stamp: "2024-03-01" and "14:05:00".
struct BroadcastTime {
    std::string date;
    std::string time;
};

// How a recording is laid out. The samples are interleaved over the
// channels; the format is libsndfile's word (container and encoding).
struct WavLayout {
    int channels = 1;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::optional<BroadcastTime> bext = std::nullopt;
};

// A recording being written, closed (and its header made whole) when it
// goes. A long recording is written a piece at a time. Throws
// std::runtime_error, naming the file, when it cannot be made or written.
class WavWriter {
public:
    WavWriter(const std::filesystem::path& path, int rate_hz, const WavLayout& layout = {});
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // 16-bit samples go in as they are.
    void write(std::span<const int16_t> samples);
    // Floats at full scale 1: a float file holds them as they are, a 16-bit
    // one scaled to 32767.
    void write(std::span<const float> samples);

private:
    void wrote(sf_count_t count, size_t wanted) const;

    std::filesystem::path path_;
    SNDFILE* file_;
};

// A whole recording at once.
void write_wav(const std::filesystem::path& path, std::span<const int16_t> samples, int rate_hz,
               const WavLayout& layout = {});
void write_wav(const std::filesystem::path& path, std::span<const float> samples, int rate_hz,
               const WavLayout& layout = {});

}  // namespace support
