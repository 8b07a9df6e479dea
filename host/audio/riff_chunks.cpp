#include "host/audio/riff_chunks.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// A file has a handful of chunks; this many is far beyond any that is not
// damaged, and keeps the walk short whatever the file claims.
constexpr int kMaxChunks = 10000;
// The fmt chunk of any coding is a few dozen bytes; one of more is damaged.
constexpr uint32_t kMaxFmtBytes = 65536;
// A bext chunk's fixed fields come before its coding history: 602 bytes,
// the origination date ("yyyy-mm-dd") at 320 and its time ("hh:mm:ss") at
// 330. A shorter chunk is damaged and gives no origination.
constexpr uint64_t kBextFixedBytes = 602;
constexpr uint64_t kBextDateAt = 320, kBextDateBytes = 10;
constexpr uint64_t kBextTimeAt = 330, kBextTimeBytes = 8;
// The ds64 chunk of an RF64 file: the 64-bit RIFF and data sizes and the
// sample count, then a table of other chunks' sizes.
constexpr uint64_t kDs64DataAt = 8, kDs64FixedBytes = 28;
// A 32-bit size field: all ones means "not known".
constexpr uint32_t kUnknown32 = 0xFFFFFFFFu;
constexpr uint64_t kMaxLength32 = 0xFFFFFFFEu;

uint32_t get32(const unsigned char* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
               : p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint64_t little64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
void put32(std::vector<unsigned char>& out, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
}
void put64(std::vector<unsigned char>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_id(std::vector<unsigned char>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

bool read_at(int fd, uint64_t at, void* out, size_t n) { return ::pread(fd, out, n, off_t(at)) == ssize_t(n); }

// One walk over the chunk list, chunk by chunk.
class ChunkWalk {
public:
    ChunkWalk(int fd, uint64_t size) : fd_(fd), size_(size) {}

    WavChunks run() {
        if (!read_form()) {
            stop("not a WAV file");
            return found_;
        }
        uint64_t at = 12;
        unsigned char head[8];
        for (int i = 0; i < kMaxChunks && !done_ && at + 8 <= size_ && read_at(fd_, at, head, 8); ++i) {
            const uint32_t length = get32(head + 4, big_);
            const uint64_t body = at + 8, room = size_ - body;
            if (std::memcmp(head, "data", 4) == 0) {
                at = data(body, length);
                continue;
            }
            if (length > room) break;  // a chunk claiming more than the file holds ends the list
            if (std::memcmp(head, "fmt ", 4) == 0) fmt(body, length);
            if (std::memcmp(head, "bext", 4) == 0) bext(body, length);
            if (std::memcmp(head, "ds64", 4) == 0) ds64(body, length);
            at = body + length + (length & 1);  // chunks are padded to even lengths
        }
        if (found_.refusal.empty() && !have_data_) stop("it has no data chunk, so no sound");
        return found_;
    }

private:
    bool read_form() {
        unsigned char head[12];
        if (!read_at(fd_, 0, head, 12) || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
        if (std::memcmp(head, "RIFF", 4) == 0) return true;
        big_ = std::memcmp(head, "RIFX", 4) == 0;
        if (big_) found_.form = WavChunks::Form::rifx;
        if (std::memcmp(head, "RF64", 4) == 0) found_.form = WavChunks::Form::rf64;
        return found_.form != WavChunks::Form::riff;
    }

    // The walk ends with the file refused.
    void stop(std::string why) {
        found_.refusal = std::move(why);
        done_ = true;
    }

    void fmt(uint64_t body, uint32_t length) {
        if (!found_.fmt.empty()) return;
        if (length > kMaxFmtBytes) {
            stop("its fmt chunk claims " + std::to_string(length) +
                 " bytes, more than any coding needs; the header is damaged");
            return;
        }
        found_.fmt.resize(length);
        if (length == 0 || !read_at(fd_, body, found_.fmt.data(), length)) stop("its fmt chunk is empty");
    }

    void bext(uint64_t body, uint32_t length) {
        if (found_.origination || length < kBextFixedBytes) return;
        char date[kBextDateBytes], time[kBextTimeBytes];
        if (read_at(fd_, body + kBextDateAt, date, sizeof date) && read_at(fd_, body + kBextTimeAt, time, sizeof time))
            found_.origination = WavOrigination{std::string(date, sizeof date), std::string(time, sizeof time)};
    }

    void ds64(uint64_t body, uint32_t length) {
        if (found_.form != WavChunks::Form::rf64 || ds64_data_) return;
        unsigned char size[8];
        if (length >= kDs64FixedBytes && read_at(fd_, body + kDs64DataAt, size, 8)) ds64_data_ = little64(size);
    }

    // The data chunk whose body starts at `body`; the offset where the walk
    // goes on (the file's end when it ends here).
    uint64_t data(uint64_t body, uint32_t length32) {
        if (have_data_) {
            stop("it has two data chunks; the header is damaged");
            return size_;
        }
        if (found_.fmt.empty()) {
            stop("it has no fmt chunk before its sound, so how the sound is coded is not known");
            return size_;
        }
        uint64_t length = length32;
        bool unknown = length32 == 0 || length32 == kUnknown32;
        if (found_.form == WavChunks::Form::rf64) {
            // An RF64 file's sizes are in its ds64 chunk, which comes first.
            if (!ds64_data_) {
                stop("it is an RF64 file without the ds64 chunk that gives its sizes");
                return size_;
            }
            length = *ds64_data_;
            unknown = length == 0 || length == UINT64_MAX;
        }
        const uint64_t room = size_ - body;
        have_data_ = true;
        found_.data_start = body;
        if (unknown) {
            // The sound runs to the end of the file, as other tools read it.
            found_.data_bytes = found_.form == WavChunks::Form::rf64 ? room : std::min(room, kMaxLength32);
            found_.unsized = found_.data_bytes > 0;
            done_ = true;
            return size_;
        }
        if (length > room) {
            stop("truncated (" + std::to_string(length - room) + " bytes of sound missing)");
            return size_;
        }
        found_.data_bytes = length;
        return body + length + (length & 1);
    }

    int fd_;
    uint64_t size_;
    bool big_ = false;  // RIFX: sizes are big-endian
    WavChunks found_;
    bool have_data_ = false;
    bool done_ = false;
    std::optional<uint64_t> ds64_data_;  // RF64: the data chunk's length
};

}  // namespace

WavChunks read_wav_chunks(int fd, uint64_t size) { return ChunkWalk(fd, size).run(); }

std::vector<unsigned char> canonical_wav_header(const WavChunks& chunks) {
    const bool big = chunks.form == WavChunks::Form::rifx;
    const uint64_t fmt_chunk = 8 + chunks.fmt.size() + (chunks.fmt.size() & 1);
    std::vector<unsigned char> h;
    if (chunks.form == WavChunks::Form::rf64) {
        put_id(h, "RF64");
        put32(h, kUnknown32, false);
        put_id(h, "WAVE");
        put_id(h, "ds64");
        put32(h, uint32_t(kDs64FixedBytes), false);
        put64(h, 4 + 8 + kDs64FixedBytes + fmt_chunk + 8 + chunks.data_bytes);
        put64(h, chunks.data_bytes);
        put64(h, 0);         // the sample count, which the data's length gives
        put32(h, 0, false);  // no table of other chunks
    } else {
        put_id(h, big ? "RIFX" : "RIFF");
        put32(h, uint32_t(std::min(4 + fmt_chunk + 8 + chunks.data_bytes, kMaxLength32)), big);
        put_id(h, "WAVE");
    }
    put_id(h, "fmt ");
    put32(h, uint32_t(chunks.fmt.size()), big);
    h.insert(h.end(), chunks.fmt.begin(), chunks.fmt.end());
    if (chunks.fmt.size() & 1) h.push_back(0);
    put_id(h, "data");
    put32(h, chunks.form == WavChunks::Form::rf64 ? kUnknown32 : uint32_t(chunks.data_bytes), big);
    return h;
}

}  // namespace host
