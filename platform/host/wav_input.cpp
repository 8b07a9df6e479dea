#include "platform/host/wav_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/host/options.h"

namespace host {

namespace {
// Frames read from the file at a time.
constexpr size_t kChunk = 1024;
// The converters work in 16-bit units; libsndfile reads into +-1.0.
constexpr float kFullScale = 32768.0f;

bool is_wav(int format) {
    int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}
uint32_t little32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// libsndfile shortens the frame count of a cut-off WAV file to what is there,
// so the cut is only seen in the RIFF chunks: the data chunk claims more
// bytes than follow it. Returns the bytes missing, 0 for a whole file.
// Streamed files (a data size of 0 or all ones) and RF64 (sizes elsewhere)
// claim nothing and pass.
uint64_t bytes_missing(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    uint64_t missing = 0;
    unsigned char head[12];
    if (!ec && std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        uint64_t at = 12;
        unsigned char chunk[8];
        // A bounded walk: a file has a handful of chunks.
        for (int i = 0; i < 1000 && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 &&
                        std::fread(chunk, 1, 8, f) == 8;
             ++i) {
            uint32_t length = little32(chunk + 4);
            at += 8;
            if (std::memcmp(chunk, "data", 4) == 0) {
                if (length != 0 && length != 0xFFFFFFFFu && at + length > size) missing = at + length - size;
                break;
            }
            at += length + (length & 1);  // chunks are padded to even lengths
        }
    }
    std::fclose(f);
    return missing;
}
}  // namespace

WavInputJack::WavInputJack(const std::string& path) : path_(path) {
    auto refuse = [&](const std::string& why) -> HostError {
        if (reader_.file) sf_close(reader_.file);
        reader_.file = nullptr;
        return HostError("input file " + path + ": " + why);
    };
    SF_INFO info{};
    reader_.file = sf_open(path.c_str(), SFM_READ, &info);
    if (!reader_.file) throw refuse(sf_strerror(nullptr));
    if (!is_wav(info.format)) throw refuse("not a WAV file");
    if (info.channels < 1) throw refuse("the file has no channels");
    if (info.samplerate < 1) throw refuse("the file has no sample rate");
    reader_.rate = info.samplerate;
    reader_.channels = info.channels;
    reader_.frames = info.frames;
    reader_.interleaved.resize(kChunk * static_cast<size_t>(info.channels));

    if (uint64_t missing = bytes_missing(path))
        throw refuse("truncated (" + std::to_string(missing) + " bytes of sound missing)");
    // The frames the header promises must also really come.
    int64_t got = 0;
    while (sf_count_t n = sf_readf_float(reader_.file, reader_.interleaved.data(), kChunk)) got += n;
    if (got < info.frames)
        throw refuse("truncated (" + std::to_string(got) + " of " + std::to_string(info.frames) + " frames)");
    if (sf_seek(reader_.file, 0, SEEK_SET) != 0) throw refuse("cannot seek");
}

WavInputJack::~WavInputJack() {
    if (reader_.file) sf_close(reader_.file);
}

void WavInputJack::Reader::seek(int64_t frame) {
    if (frame == next_frame) return;
    next_frame = frame;
    if (frame < frames && sf_seek(file, frame, SEEK_SET) != frame) frames = frame;  // treat as the end
}

void WavInputJack::Reader::next(float* out, size_t n) {
    while (n > 0) {
        if (next_frame >= frames) {
            std::fill(out, out + n, 0.0f);
            next_frame += static_cast<int64_t>(n);
            return;
        }
        size_t want = static_cast<size_t>(std::min<int64_t>({static_cast<int64_t>(n), static_cast<int64_t>(kChunk),
                                                             frames - next_frame}));
        size_t got = static_cast<size_t>(sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(want)));
        if (got < want) frames = next_frame + static_cast<int64_t>(got);  // the file changed under us
        // A float file may hold NaN or infinities: no sound, and they would
        // stay in the microphone's AGC for good, so they are read as silence.
        for (size_t i = 0; i < got * static_cast<size_t>(channels); ++i)
            if (!std::isfinite(interleaved[i])) interleaved[i] = 0.0f;
        if (channels == 1) {
            for (size_t i = 0; i < got; ++i) out[i] = interleaved[i] * kFullScale;
        } else {
            const float* frame = interleaved.data();
            for (size_t i = 0; i < got; ++i, frame += channels) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) sum += frame[c];
                out[i] = sum / static_cast<float>(channels) * kFullScale;
            }
        }
        out += got;
        n -= got;
        next_frame += static_cast<int64_t>(got);
    }
}

int64_t WavInputJack::position() const {
    if (rate_ == 0) return 0;
    // Rounded to the nearest file frame.
    return start_ + (made_ * reader_.rate + rate_ / 2) / rate_;
}

void WavInputJack::change_rate(int rate_hz) {
    start_ = position();
    made_ = 0;
    rate_ = rate_hz;
    reader_.seek(start_);
    if (rate_hz == reader_.rate)
        resampler_.reset();
    else
        resampler_ = std::make_unique<Resampler>(reader_.rate, rate_hz, Resampler::Quality::high);
}

void WavInputJack::read(int rate_hz, float* out, size_t count) {
    if (count == 0) return;
    if (rate_hz <= 0) {  // a converter that is not running hears nothing
        std::fill(out, out + count, 0.0f);
        return;
    }
    if (rate_hz != rate_) change_rate(rate_hz);
    if (resampler_)
        resampler_->pull(reader_, out, count);
    else
        reader_.next(out, count);
    made_ += static_cast<int64_t>(count);
}

}  // namespace host
