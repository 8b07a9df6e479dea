#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/entries.h"
#include "fuzz/scratch_file.h"
#include "host/host_error.h"
#include "host/audio/wav_input.h"

namespace fuzz {

namespace {

// The highest rate sound files are made at; a header claiming more is
// damaged or hostile.
constexpr int kMaxFileRateHz = 768000;
// Enough of a file to meet its end and the silence after it.
constexpr size_t kMaxFramesRead = 1 << 16;
constexpr size_t kReadChunk = 1000;
constexpr int kOtherRateHz = 11025;
constexpr size_t kOtherRateSamples = 2048;

uint32_t little32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The RIFF chunks' own account of a plain WAV file: whether its data chunk
// claims 0 bytes while a whole frame or more follows it (the form a
// recorder leaves when it is stopped before it can write the size). A frame
// is a sample of every channel, however small the header's block alignment
// says it is; a second fmt chunk is not read.
bool sound_after_empty_data_chunk(const uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    size_t frame = 0;
    bool seen_fmt = false;
    for (size_t at = 12; at + 8 <= size;) {
        const uint32_t length = little32(data + at + 4);
        const size_t body = at + 8;
        if (std::memcmp(data + at, "fmt ", 4) == 0 && !seen_fmt && length >= 16 && body + 16 <= size) {
            seen_fmt = true;
            const size_t channels = little16(data + body + 2), block_align = little16(data + body + 12);
            const size_t bits = little16(data + body + 14);
            // A-law and mu-law samples are a byte whatever the header's bits say.
            frame = std::max(block_align, channels * std::max<size_t>(1, (bits + 7) / 8));
        }
        if (std::memcmp(data + at, "data", 4) == 0) return length == 0 && frame > 0 && size - body >= frame;
        at = body + size_t(length) + (length & 1);
    }
    return false;
}

void read_checked(host::WavInputJack& jack, int rate_hz, size_t samples) {
    std::vector<float> out(kReadChunk);
    for (size_t done = 0; done < samples; done += kReadChunk) {
        const size_t n = std::min(kReadChunk, samples - done);
        jack.read(rate_hz, out.data(), n);
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(out[i])) broken("the input jack gave a sample that is not a number");
    }
}

}  // namespace

int wav_input(const uint8_t* data, size_t size) {
    write_scratch(data, size);
    try {
        host::WavInputJack jack(scratch_path());
        if (jack.file_rate() < 1 || jack.file_rate() > kMaxFileRateHz)
            broken("a WAV file at a rate no sound file has was accepted");
        if (jack.file_frames() < 0) broken("a WAV file with a negative length was accepted");
        if (jack.file_frames() == 0 && sound_after_empty_data_chunk(data, size))
            broken("the sound after a data chunk that claims no bytes was dropped");
        const size_t frames = size_t(std::min<int64_t>(jack.file_frames(), kMaxFramesRead));
        read_checked(jack, jack.file_rate(), frames + kReadChunk);
        read_checked(jack, jack.file_rate() == kOtherRateHz ? 2 * kOtherRateHz : kOtherRateHz, kOtherRateSamples);
    } catch (const host::HostError&) {
    }
    return 0;
}

}  // namespace fuzz
