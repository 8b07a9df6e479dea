#include "host/audio/wav_input.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

#include "host/host_error.h"

namespace host {

namespace {
// The largest float sample taken as it is: 60 dB above full scale.
constexpr float kFloatCeiling = 1000.0f;
// Samples read from the file at a time (all channels): large reads, so
// that the file costs few system calls; a quarter of a megabyte.
constexpr size_t kChunkSamples = 65536;
// The converters work in 16-bit units; libsndfile reads into +-1.0.
constexpr float kFullScale = 32768.0f;
// The highest rate sound files use; a header claiming more is damaged, and
// resampling from it would cost the CPU in proportion.
constexpr int kMaxFileRate = 768000;

bool is_wav(int format) {
    int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}
uint32_t little32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put_little32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// What the RIFF chunks say about the sound, read from the header alone.
struct DataChunk {
    bool found = false;
    uint64_t length_at = 0;  // file offset of the data chunk's length field
    uint64_t start = 0;      // file offset of the first byte of sound
    uint32_t length = 0;     // as the header gives it
};

struct RiffChunks {
    DataChunk data;
    // File offsets of the LIST chunks' ids. A LIST chunk holds only text
    // (titles, dates) that nothing here reads, and libsndfile's parser of
    // one can run for ever on a damaged one: it is shown to libsndfile as
    // JUNK, which it steps over.
    std::vector<uint64_t> lists;
};

RiffChunks walk_chunks(int fd, uint64_t size) {
    RiffChunks found;
    unsigned char head[12];
    if (::pread(fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return found;
    uint64_t at = 12;
    unsigned char chunk[8];
    // A bounded walk: a file has a handful of chunks, some after the sound.
    for (int i = 0; i < 1000 && at + 8 <= size && ::pread(fd, chunk, 8, off_t(at)) == 8; ++i) {
        uint32_t length = little32(chunk + 4);
        if (std::memcmp(chunk, "LIST", 4) == 0) found.lists.push_back(at);
        if (std::memcmp(chunk, "data", 4) == 0 && !found.data.found) {
            found.data = {true, at + 4, at + 8, length};
            // Without a length the sound runs to the file's end.
            if (length == 0 || length == 0xFFFFFFFFu) break;
        }
        at += 8 + uint64_t(length) + (length & 1);  // chunks are padded to even lengths
    }
    return found;
}

// libsndfile reads through these: bytes in `patch` stand in for the file's
// own at their offsets. The only two patches: a header whose data chunk
// gives no length is read with the length the file's size gives, and every
// LIST chunk's id reads JUNK (see RiffChunks for why).
struct PatchedFile {
    int fd = -1;
    uint64_t size = 0;
    uint64_t position = 0;
    std::vector<std::pair<uint64_t, std::array<unsigned char, 4>>> patch;
};

sf_count_t io_length(void* user) { return sf_count_t(static_cast<PatchedFile*>(user)->size); }
sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<PatchedFile*>(user);
    int64_t base = whence == SEEK_CUR ? int64_t(f->position) : whence == SEEK_END ? int64_t(f->size) : 0;
    if (base + offset < 0) return -1;
    f->position = uint64_t(base + offset);
    return sf_count_t(f->position);
}
sf_count_t io_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<PatchedFile*>(user);
    ssize_t got = ::pread(f->fd, out, size_t(count), off_t(f->position));
    if (got <= 0) return 0;
    for (const auto& [at, bytes] : f->patch)
        for (uint64_t i = 0; i < 4; ++i)
            if (at + i >= f->position && at + i < f->position + uint64_t(got))
                static_cast<unsigned char*>(out)[at + i - f->position] = bytes[i];
    f->position += uint64_t(got);
    return got;
}
sf_count_t io_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t io_tell(void* user) { return sf_count_t(static_cast<PatchedFile*>(user)->position); }

std::string coding_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "this coding";
}
}  // namespace

struct WavInputJack::OpenFile : PatchedFile {};

WavInputJack::WavInputJack(const std::string& path, bool say_unsized) : path_(path), file_(std::make_unique<OpenFile>()) {
    auto refuse = [&](const std::string& why) -> HostError {
        if (reader_.file) sf_close(reader_.file);
        reader_.file = nullptr;
        if (file_->fd >= 0) ::close(file_->fd);
        file_->fd = -1;
        return HostError("input file " + path + ": " + why);
    };
    // Opened without waiting, so that a FIFO or a device is refused rather
    // than blocking the start.
    file_->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file_->fd < 0) throw refuse(std::strerror(errno));
    struct stat st {};
    if (::fstat(file_->fd, &st) != 0) throw refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw refuse("not a regular file (a folder, FIFO or device); give a WAV file");
    file_->size = uint64_t(st.st_size);

    // libsndfile shortens the frame count of a cut-off WAV file to what is
    // there, so the cut is seen in the RIFF chunks: the data chunk claims
    // more bytes than follow it. RF64 keeps its sizes elsewhere and passes.
    const RiffChunks chunks = walk_chunks(file_->fd, file_->size);
    const DataChunk& data = chunks.data;
    const bool unsized = data.found && (data.length == 0 || data.length == 0xFFFFFFFFu);
    if (data.found && !unsized && data.start + data.length > file_->size)
        throw refuse("truncated (" + std::to_string(data.start + data.length - file_->size) +
                     " bytes of sound missing)");
    uint64_t unsized_bytes = 0;
    if (unsized && data.start < file_->size) {
        // A recorder that never finished its header: the sound runs to the
        // end of the file, as other tools read it.
        unsized_bytes = std::min<uint64_t>(file_->size - data.start, 0xFFFFFFFEu);
        std::array<unsigned char, 4> length{}, riff{};
        put_little32(length.data(), uint32_t(unsized_bytes));
        put_little32(riff.data(), uint32_t(std::min<uint64_t>(data.start + unsized_bytes - 8, 0xFFFFFFFEu)));
        file_->patch = {{data.length_at, length}, {4, riff}};
    }
    for (uint64_t at : chunks.lists) file_->patch.push_back({at, {'J', 'U', 'N', 'K'}});

    SF_VIRTUAL_IO io{io_length, io_seek, io_read, io_write, io_tell};
    SF_INFO info{};
    reader_.file = sf_open_virtual(&io, SFM_READ, &info, file_.get());
    if (!reader_.file) throw refuse(sf_strerror(nullptr));
    if (!is_wav(info.format)) throw refuse("not a WAV file");
    if (info.channels < 1) throw refuse("the file has no channels");
    if (info.samplerate < 1) throw refuse("the file has no sample rate");
    if (info.samplerate > kMaxFileRate)
        throw refuse("its header claims " + std::to_string(info.samplerate) + " Hz, more than sound files use (at most " +
                     std::to_string(kMaxFileRate) + " Hz); the header is damaged");
    // A change of the card's rate goes on from a point in the file.
    if (!info.seekable)
        throw refuse("its sound is coded as " + coding_name(info.format) +
                     ", which cannot be read from any point; convert it to PCM (sox IN -e signed-integer -b 16 OUT.wav)");
    SF_BROADCAST_INFO bext{};
    if (sf_command(reader_.file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE)
        origination_ = WavOrigination{std::string(bext.origination_date, sizeof bext.origination_date),
                                      std::string(bext.origination_time, sizeof bext.origination_time)};
    reader_.rate = info.samplerate;
    reader_.channels = info.channels;
    reader_.frames = info.frames;
    reader_.chunk_frames = std::max<size_t>(1, kChunkSamples / static_cast<size_t>(info.channels));
    reader_.interleaved.resize(reader_.chunk_frames * static_cast<size_t>(info.channels));
    reader_.mono.resize(reader_.chunk_frames);
    // Only floating-point codings can hold NaN or infinities.
    const int coding = info.format & SF_FORMAT_SUBMASK;
    reader_.may_be_non_finite = coding == SF_FORMAT_FLOAT || coding == SF_FORMAT_DOUBLE;
    reader_.sixteen_bit = coding == SF_FORMAT_PCM_16;
    if (reader_.sixteen_bit) reader_.words.resize(reader_.interleaved.size());
    if (unsized_bytes && say_unsized)
        std::cerr << "zavuziza: input file " << path << ": its header gives no length for the sound; reading the "
                  << info.frames << " frames up to the end of the file\n";
}

WavInputJack::~WavInputJack() {
    if (reader_.file) sf_close(reader_.file);
    if (file_->fd >= 0) ::close(file_->fd);
}

void WavInputJack::Reader::seek(int64_t frame) {
    if (frame == next_frame) return;
    next_frame = frame;
    buffered = used = 0;
    if (frame < frames && sf_seek(file, frame, SEEK_SET) != frame) frames = frame;  // treat as the end
}

bool WavInputJack::Reader::fill() {
    buffered = used = 0;
    if (next_frame >= frames) return false;
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk_frames), frames - next_frame));
    // 16-bit words are read as they are: libsndfile's float for a word is
    // word / 32768, so word and float give the same samples, the word more
    // cheaply.
    const size_t got = static_cast<size_t>(
        sixteen_bit ? sf_readf_short(file, words.data(), static_cast<sf_count_t>(want))
                    : sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(want)));
    if (got < want) frames = next_frame + static_cast<int64_t>(got);  // the file changed under us
    if (sixteen_bit && channels == 1) {
        // In groups of eight, which the compiler turns into vector code.
        const int16_t* w = words.data();
        float* m = mono.data();
        size_t i = 0;
        for (; i + 8 <= got; i += 8)
            for (size_t j = 0; j < 8; ++j) m[i + j] = static_cast<float>(w[i + j]);
        for (; i < got; ++i) m[i] = static_cast<float>(w[i]);
        buffered = got;
        return got > 0;
    }
    if (sixteen_bit)
        for (size_t i = 0; i < got * static_cast<size_t>(channels); ++i)
            interleaved[i] = static_cast<float>(words[i]) / kFullScale;
    // A float file may hold NaN or infinities: no sound, and they would
    // stay in the microphone's AGC for good, so they are read as silence.
    // Its finite samples may be as large as a float goes, which scaled to
    // the card's range become infinite: they are held 60 dB above full
    // scale, far beyond any recording and far below a float's end.
    if (may_be_non_finite)
        for (size_t i = 0; i < got * static_cast<size_t>(channels); ++i) {
            float& v = interleaved[i];
            v = std::isfinite(v) ? std::clamp(v, -kFloatCeiling, kFloatCeiling) : 0.0f;
        }
    if (channels == 1) {
        for (size_t i = 0; i < got; ++i) mono[i] = interleaved[i] * kFullScale;
    } else {
        const float* frame = interleaved.data();
        for (size_t i = 0; i < got; ++i, frame += channels) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += frame[c];
            mono[i] = sum / static_cast<float>(channels) * kFullScale;
        }
    }
    buffered = got;
    return got > 0;
}

void WavInputJack::Reader::next(float* out, size_t n) {
    while (n > 0) {
        if (used == buffered && !fill()) {
            std::fill(out, out + n, 0.0f);
            next_frame += static_cast<int64_t>(n);
            return;
        }
        const size_t take = std::min(n, buffered - used);
        std::copy_n(mono.data() + used, take, out);
        used += take;
        out += take;
        n -= take;
        next_frame += static_cast<int64_t>(take);
    }
}

int64_t WavInputJack::position() const {
    if (rate_ == 0) return 0;
    // Rounded to the nearest file frame; whole seconds apart, so that a
    // long run cannot overflow.
    int64_t seconds = made_ / rate_, rest = made_ % rate_;
    return start_ + seconds * reader_.rate + (rest * reader_.rate + rate_ / 2) / rate_;
}

bool WavInputJack::exhausted() const {
    // The resampler's filter still gives out the end of the sound for a
    // while after its input has reached the end; a tenth of a second is
    // far more than its delay.
    int64_t tail = resampler_ ? reader_.rate / 10 : 0;
    return position() >= reader_.frames + tail;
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
    if (exhausted()) {  // silence after the end costs nothing at any rate
        std::fill(out, out + count, 0.0f);
        made_ += static_cast<int64_t>(count);
        return;
    }
    if (resampler_)
        resampler_->pull(reader_, out, count);
    else
        reader_.next(out, count);
    made_ += static_cast<int64_t>(count);
}

std::optional<WavOrigination> wav_origination(const std::string& path) {
    try {
        return WavInputJack(path, /*say_unsized=*/false).origination();
    } catch (const HostError&) {
        return std::nullopt;
    }
}

namespace {

// Three numbers of `widths` digits each, one of `separators` between them:
// "yyyy-mm-dd" or "hh:mm:ss" as a bext chunk stores them. What follows the
// third is not read.
std::optional<std::array<int, 3>> three_fields(const std::string& text, std::array<int, 3> widths,
                                               std::string_view separators) {
    std::array<int, 3> fields{};
    size_t at = 0;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (f > 0 && (at >= text.size() || separators.find(text[at++]) == std::string_view::npos))
            return std::nullopt;
        for (int i = 0; i < widths[f]; ++i, ++at) {
            if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (text[at] - '0');
        }
    }
    return fields;
}

}  // namespace

std::optional<int64_t> bext_origin(const std::string& path) {
    const std::optional<WavOrigination> origination = wav_origination(path);
    if (!origination) return std::nullopt;
    const auto date = three_fields(origination->date, {4, 2, 2}, "-_:. /");
    const auto time = three_fields(origination->time, {2, 2, 2}, "-_:. ");
    if (!date || !time) return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year((*date)[0]), month(unsigned((*date)[1])), std::chrono::day(unsigned((*date)[2]))};
    const auto [hour, minute, second] = *time;
    // A leap second (60) counts into the next minute.
    if ((*date)[0] < 1970 || !day.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const sys_seconds moment = sys_days(day) + hours(hour) + minutes(minute) + seconds(second);
    return duration_cast<nanoseconds>(moment.time_since_epoch()).count();
}

}  // namespace host
