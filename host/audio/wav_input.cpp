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
// Resampled samples made at a time: each pull of the resampler costs a
// call chain, which a large block spreads thin.
constexpr size_t kResampledBlock = 16384;
// The highest rate sound files use; a header claiming more is damaged, and
// resampling from it would cost the CPU in proportion.
constexpr int kMaxFileRate = 768000;

// What libsndfile reads: a header holding only the file's fmt chunk and a
// data chunk, then the file's sound bytes. libsndfile's chunk parser can
// loop for ever on a damaged chunk list: it never sees one.
struct CanonicalView {
    int fd = -1;
    std::vector<unsigned char> header;
    uint64_t data_start = 0;  // file offset of the sound
    uint64_t data_bytes = 0;
    uint64_t position = 0;
    uint64_t length() const { return header.size() + data_bytes; }
};

sf_count_t io_length(void* user) { return sf_count_t(static_cast<CanonicalView*>(user)->length()); }
sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    auto* v = static_cast<CanonicalView*>(user);
    int64_t base = whence == SEEK_CUR ? int64_t(v->position) : whence == SEEK_END ? int64_t(v->length()) : 0;
    if (base + offset < 0) return -1;
    v->position = uint64_t(base + offset);
    return sf_count_t(v->position);
}
sf_count_t io_read(void* out, sf_count_t count, void* user) {
    auto* v = static_cast<CanonicalView*>(user);
    auto* to = static_cast<unsigned char*>(out);
    uint64_t want = count > 0 ? uint64_t(count) : 0, done = 0;
    if (v->position < v->header.size()) {
        done = std::min<uint64_t>(want, v->header.size() - v->position);
        std::memcpy(to, v->header.data() + v->position, done);
        v->position += done;
    }
    if (done < want && v->position >= v->header.size() && v->position < v->length()) {
        const uint64_t n = std::min(want - done, v->length() - v->position);
        const ssize_t got = ::pread(v->fd, to + done, n, off_t(v->data_start + v->position - v->header.size()));
        if (got > 0) {
            v->position += uint64_t(got);
            done += uint64_t(got);
        }
    }
    return sf_count_t(done);
}
sf_count_t io_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t io_tell(void* user) { return sf_count_t(static_cast<CanonicalView*>(user)->position); }

std::string coding_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "this coding";
}
}  // namespace

struct WavInputJack::OpenFile : CanonicalView {};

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
    // The chunk list is read here, within bounds; libsndfile is shown only
    // the fmt chunk and the sound.
    const WavChunks chunks = read_wav_chunks(file_->fd, uint64_t(st.st_size));
    if (!chunks.refusal.empty()) throw refuse(chunks.refusal);
    file_->header = canonical_wav_header(chunks);
    file_->data_start = chunks.data_start;
    file_->data_bytes = chunks.data_bytes;
    origination_ = chunks.origination;

    SF_VIRTUAL_IO io{io_length, io_seek, io_read, io_write, io_tell};
    SF_INFO info{};
    reader_.file = sf_open_virtual(&io, SFM_READ, &info, file_.get());
    if (!reader_.file) throw refuse(sf_strerror(nullptr));
    if (info.channels < 1) throw refuse("the file has no channels");
    if (info.samplerate < 1) throw refuse("the file has no sample rate");
    if (info.samplerate > kMaxFileRate)
        throw refuse("its header claims " + std::to_string(info.samplerate) + " Hz, more than sound files use (at most " +
                     std::to_string(kMaxFileRate) + " Hz); the header is damaged");
    // A change of the card's rate goes on from a point in the file.
    if (!info.seekable)
        throw refuse("its sound is coded as " + coding_name(info.format) +
                     ", which cannot be read from any point; convert it to PCM (sox IN -e signed-integer -b 16 OUT.wav)");
    reader_.rate = info.samplerate;
    reader_.channels = info.channels;
    reader_.frames = info.frames;
    frames_ = info.frames;
    reader_.chunk_frames = std::max<size_t>(1, kChunkSamples / static_cast<size_t>(info.channels));
    reader_.interleaved.resize(reader_.chunk_frames * static_cast<size_t>(info.channels));
    reader_.mono.resize(reader_.chunk_frames);
    // Only floating-point codings can hold NaN or infinities.
    const int coding = info.format & SF_FORMAT_SUBMASK;
    reader_.may_be_non_finite = coding == SF_FORMAT_FLOAT || coding == SF_FORMAT_DOUBLE;
    reader_.sixteen_bit = coding == SF_FORMAT_PCM_16;
    if (reader_.sixteen_bit) reader_.words.resize(reader_.interleaved.size());
    if (chunks.unsized && say_unsized)
        std::cerr << "zavuziza: input file " << path << ": its header gives no length for the sound; reading the "
                  << info.frames << " frames up to the end of the file\n";
}

WavInputJack::~WavInputJack() {
    resampled_.reset();  // its thread reads the file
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

size_t WavInputJack::Reader::in_place(const float** data, size_t most) {
    if (used == buffered && !fill()) return 0;
    const size_t take = std::min(most, buffered - used);
    *data = mono.data() + used;
    used += take;
    next_frame += static_cast<int64_t>(take);
    return take;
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
    int64_t tail = resampled_ ? reader_.rate / 10 : 0;
    return position() >= frames_ + tail;
}

void WavInputJack::change_rate(int rate_hz) {
    start_ = position();
    made_ = 0;
    rate_ = rate_hz;
    // The read-ahead of the stretch before lets the reader go first.
    resampled_.reset();
    block_ = nullptr;
    block_size_ = block_used_ = 0;
    reader_.seek(start_);
    frames_ = reader_.frames;
    if (rate_hz != reader_.rate)
        resampled_ = std::make_unique<ResampledReadAhead>(
            std::make_unique<Resampler>(reader_.rate, rate_hz, Resampler::Quality::high), reader_, kResampledBlock,
            [this] { return reader_.frames; });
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
    if (resampled_) {
        take_resampled(out, count);
    } else {
        reader_.next(out, count);
        frames_ = reader_.frames;
    }
    made_ += static_cast<int64_t>(count);
}

void WavInputJack::take_resampled(float* out, size_t count) {
    while (count > 0) {
        if (block_used_ == block_size_) {
            const ResampledReadAhead::Block& block = resampled_->next();
            block_ = block.samples.data();
            block_size_ = block.samples.size();
            block_used_ = 0;
            frames_ = block.note;
        }
        const size_t take = std::min(count, block_size_ - block_used_);
        std::copy_n(block_ + block_used_, take, out);
        block_used_ += take;
        out += take;
        count -= take;
    }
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

std::optional<std::chrono::sys_seconds> bext_origin(const std::string& path) {
    const std::optional<WavOrigination> origination = wav_origination(path);
    if (!origination) return std::nullopt;
    const auto date = three_fields(origination->date, {4, 2, 2}, "-_:. /");
    const auto time = three_fields(origination->time, {2, 2, 2}, "-_:. ");
    if (!date || !time) return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year((*date)[0]), month(unsigned((*date)[1])), std::chrono::day(unsigned((*date)[2]))};
    const auto [hour, minute, second] = *time;
    // A leap second (60) counts into the next minute.
    if (!day.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return sys_days(day) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace host
