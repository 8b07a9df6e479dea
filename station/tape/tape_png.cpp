#include "station/tape/tape_png.h"

#include <fcntl.h>
#include <emmintrin.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/write_all.h"
#include "platform/pc/vga.h"
#include "station/tape/tape_lock.h"
#include "station/tape/tape_margin.h"

namespace host {

namespace {

// Raster rows are repeated (2-row pixel values, two copies): the Up filter
// turns a repeat into zeros, which deflate makes almost nothing of.
constexpr uint8_t kFilterUp = 2;
// Fast compression: a tape line is mostly black and repeated rows, where a
// higher level saves little and costs much.
constexpr int kDeflateLevel = 1;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t n) {
    put32(out, uint32_t(n));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + n);
    put32(out, uint32_t(crc32(0, out.data() + at, uInt(n + 4))));
}

void text_chunk(std::vector<uint8_t>& out, const std::string& key, const std::string& value) {
    std::vector<uint8_t> data(key.begin(), key.end());
    data.push_back(0);
    const std::string text = tape_text_of(value);
    data.insert(data.end(), text.begin(), text.end());
    chunk(out, "tEXt", data.data(), data.size());
}

void draw_text(std::vector<uint32_t>& out, int x, int y, const std::string& text, uint32_t ink) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = &pc::fonts::Lat15_VGA8[static_cast<unsigned char>(text[i]) * 8];
        for (int gy = 0; gy < 8; ++gy)
            for (int gx = 0; gx < 8; ++gx) {
                const int px = x + int(i) * 8 + gx;
                if (px < 0 || px >= TapeImage::kWidth) continue;
                if (glyph[gy] & (0x80 >> gx)) out[size_t(y + gy) * TapeImage::kWidth + size_t(px)] = ink;
            }
    }
}

void margin_text(std::vector<uint32_t>& out, int y, const std::string& text) {
    draw_text(out, (TapeImage::kMargin - 8 * int(text.size())) / 2, y, text, TapeImage::kText);
}

// The Up filter: each byte less the one above it, sixteen at a time.
void up_filter(const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, b));
    }
    for (; i < n; ++i) out[i] = uint8_t(row[i] - above[i]);
}

// Copies bytes [offset, offset + n) of `from` to the end of `to`, in the
// kernel where it can. Empty, or why not.
std::string copy_range(int from, int64_t offset, int to, int64_t n) {
    loff_t in = offset;
    while (n > 0) {
        ssize_t c = copy_file_range(from, &in, to, nullptr, size_t(n), 0);
        if (c < 0 && errno == EINTR) continue;
        if (c <= 0) break;
        n -= c;
    }
    if (n == 0) return "";
    // Not supported between these files: read and write.
    std::vector<uint8_t> buffer(1 << 16);
    while (n > 0) {
        ssize_t r = pread(from, buffer.data(), size_t(std::min<int64_t>(n, int64_t(buffer.size()))), in);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::strerror(errno);
        if (r == 0) return "it is shorter than this writer left it";
        if (int error = write_all(to, buffer.data(), size_t(r))) return std::strerror(error);
        in += r;
        n -= r;
    }
    return "";
}

FileIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size}; }

// The Source text of a tape gone on with: every source its lines came from,
// in the order they first came, so that a tape of one recording alone says
// so and a tape that holds another's lines never does.
std::string joined_sources(const std::string& there, const std::string& source) {
    const std::string kBetween = "; ";
    for (size_t at = 0; at <= there.size();) {
        size_t end = there.find(kBetween, at);
        if (end == std::string::npos) end = there.size();
        if (there.compare(at, end - at, tape_text_of(source)) == 0) return there;
        at = end + kBetween.size();
    }
    return there.empty() ? source : there + kBetween + source;
}

}  // namespace

std::string tape_text_of(const std::string& value) {
    // tEXt holds Latin-1 without NUL; anything outside printable ASCII
    // becomes '?', and a value is cut at a sane length.
    std::string text;
    for (size_t i = 0; i < value.size() && i < 1024; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        text.push_back(c >= 32 && c < 127 ? char(c) : '?');
    }
    return text;
}

void TapeImage::render(const TapeLine& line, bool show_date, std::vector<uint32_t>& out) {
    out.assign(size_t(kWidth) * kLineRows, 0);
    for (int x = 0; x < kWidth; ++x) out[size_t(kLineRows - 1) * kWidth + size_t(x)] = kSeparatorGrey;
    if (line.kind == TapeLine::Kind::separator) {
        for (int y = 0; y < TapeLine::kBandRows; ++y)
            for (int x = 0; x < kWidth; ++x) out[size_t(y) * kWidth + size_t(x)] = kSessionRed;
        margin_text(out, kTimeRow, clock_text(line.start));
        if (show_date) margin_text(out, kDateRow, date_text(line.start));
        draw_text(out, kMargin + 8, kTimeRow, line.reason, kText);
        draw_text(out, kMargin + 8, kDialRow,
                  "from " + iso8601_text(line.start) + " to " + iso8601_text(line.end), kText);
        return;
    }
    for (int y = 0; y < TapeLine::kBandRows; ++y)
        std::memcpy(&out[size_t(y) * kWidth + kMargin], &line.band[size_t(y) * TapeLine::kBandWidth],
                    TapeLine::kBandWidth * sizeof(uint32_t));
    margin_text(out, kTimeRow, clock_text(line.start));
    if (line.dial_hz) {
        char dial[32];
        std::snprintf(dial, sizeof dial, "%lld.%03lld", static_cast<long long>(*line.dial_hz / 1000),
                      static_cast<long long>(*line.dial_hz % 1000));
        margin_text(out, kDialRow, dial);
    }
    if (show_date) margin_text(out, kDateRow, date_text(line.start));
    if (line.tone_hz) {
        char tone[32];
        std::snprintf(tone, sizeof tone, "%.1f Hz", *line.tone_hz);
        margin_text(out, kToneRow, tone);
    }
}

TapePngFile::TapePngFile(std::string path, TapeInfo info, TapeTime start, bool durable)
    : path_(std::move(path)), info_(std::move(info)), start_text_(iso8601_text(start)), durable_(durable) {
    if (std::optional<std::string> why = tape_file_refusal(path_)) throw TapeError(*why);
    if (struct stat st {}; ::stat(path_.c_str(), &st) == 0) on_disk_ = identity_of(st);
    if (deflateInit(&zs_, kDeflateLevel) != Z_OK) throw TapeError("tape " + path_ + ": no memory for compression");
    zs_open_ = true;
    adler_ = zs_.adler;
    previous_row_.assign(size_t(TapeImage::kWidth) * 3, 0);
}

TapePngFile::~TapePngFile() {
    if (zs_open_) deflateEnd(&zs_);
}

std::vector<uint8_t> TapePngFile::header() const {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, TapeImage::kWidth);
    put32(ihdr, uint32_t(rows_));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
    chunk(out, "IHDR", ihdr.data(), ihdr.size());
    text_chunk(out, "Start Time", start_text_);
    text_chunk(out, "Source", info_.source);
    text_chunk(out, "Call Sign", info_.call_sign);
    text_chunk(out, "Tone", info_.tone);
    text_chunk(out, "Software", info_.software);
    return out;
}

void TapePngFile::append(const std::vector<uint32_t>& rows) {
    compress(rows);
    replace();
}

void TapePngFile::compress(const std::vector<uint32_t>& rows) {
    const size_t width = TapeImage::kWidth, row_bytes = width * 3;
    const size_t n_rows = rows.size() / width;
    // The buffers stay from line to line: a line's rows are written over
    // whole, and deflate writes what it says it wrote.
    raw_.resize(n_rows * (1 + row_bytes));
    row_.resize(row_bytes);
    uint8_t* out = raw_.data();
    for (size_t y = 0; y < n_rows; ++y) {
        const uint32_t* dots = &rows[y * width];
        uint8_t* row = row_.data();
        for (size_t x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(dots[x] >> 16);
            row[3 * x + 1] = uint8_t(dots[x] >> 8);
            row[3 * x + 2] = uint8_t(dots[x]);
        }
        *out++ = kFilterUp;
        up_filter(row, previous_row_.data(), row_bytes, out);
        out += row_bytes;
        previous_row_.swap(row_);
    }

    const size_t bound = deflateBound(&zs_, uLong(raw_.size())) + 64;
    if (compressed_.size() < bound) compressed_.resize(bound);
    zs_.next_in = raw_.data();
    zs_.avail_in = uInt(raw_.size());
    size_t produced = 0;
    do {
        if (produced == compressed_.size()) compressed_.resize(compressed_.size() * 2);
        zs_.next_out = compressed_.data() + produced;
        zs_.avail_out = uInt(compressed_.size() - produced);
        if (deflate(&zs_, Z_SYNC_FLUSH) == Z_STREAM_ERROR) throw TapeError("tape " + path_ + ": compression failed");
        produced = compressed_.size() - zs_.avail_out;
    } while (zs_.avail_out == 0);
    // The stream's checksum of every row so far, which deflate keeps as it
    // reads them (all of them: the sync flush left room to spare).
    adler_ = zs_.adler;
    chunk(pending_, "IDAT", compressed_.data(), produced);
    rows_ += int64_t(n_rows);
}

namespace {
struct ReadFailure {
    std::string why;
};
void on_read_error(png_structp png, png_const_charp message) {
    static_cast<ReadFailure*>(png_get_error_ptr(png))->why = message;
    png_longjmp(png, 1);
}
void on_read_warning(png_structp, png_const_charp) {}
}  // namespace

std::unique_ptr<TapePngFile> TapePngFile::continuing(std::string path, TapeInfo info, TapeTime start, bool durable) {
    auto file = std::make_unique<TapePngFile>(path, std::move(info), start, durable);
    std::string why;
    const int fd = open_regular_for_reading(path, why);
    if (fd < 0 && why.empty()) return file;  // nothing there yet
    if (fd < 0) throw TapeError(why);
    struct stat st {};
    if (::fstat(fd, &st) == 0) file->on_disk_ = identity_of(st);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int error = errno;
        ::close(fd);
        throw TapeError("tape " + path + ": cannot read it: " + std::strerror(error));
    }
    ReadFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_read_error, on_read_warning);
    png_infop png_info = png_create_info_struct(png);
    // Rows go into the new stream a line at a time, so that reading back an
    // hour of tape holds one line of it.
    std::vector<uint8_t> row(size_t(TapeImage::kWidth) * 3);
    std::vector<uint32_t> line;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &png_info, nullptr);
        std::fclose(f);
        throw TapeError("tape " + path + ": there is a file there that is not a tape to go on with (" + failure.why +
                        "); it is left as it is");
    }
    png_init_io(png, f);
    png_read_info(png, png_info);
    const png_uint_32 height = png_get_image_height(png, png_info);
    if (png_get_image_width(png, png_info) != png_uint_32(TapeImage::kWidth) ||
        png_get_color_type(png, png_info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, png_info) != 8 ||
        png_get_interlace_type(png, png_info) != PNG_INTERLACE_NONE || height % TapeImage::kLineRows != 0)
        png_error(png, "not 680 dots wide in lines of 56 rows of 8-bit RGB");
    png_textp text = nullptr;
    const int texts = png_get_text(png, png_info, &text, nullptr);
    std::string source = file->info_.source;
    for (int i = 0; i < texts; ++i) {
        const std::string value(text[i].text, text[i].text_length);
        if (std::strcmp(text[i].key, "Start Time") == 0) file->start_text_ = value;
        if (std::strcmp(text[i].key, "Source") == 0) source = value;
    }
    file->info_.source = joined_sources(source, file->info_.source);
    TapeMarginReader margins;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < TapeImage::kWidth; ++x)
            line.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
        if (line.size() == size_t(TapeImage::kWidth) * TapeImage::kLineRows) {
            margins.line(line.data());
            file->compress(line);
            line.clear();
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &png_info, nullptr);
    std::fclose(f);
    file->rows_continued_ = file->rows_;
    file->last_line_start_ = margins.last_start();
    return file;
}

// The file at path_, opened for the copy of the lines on disk, when it is
// the one this object last saw there; -1 when the path was free and still
// is. Anything else is not this tape's to write over.
int TapePngFile::open_own_version() const {
    std::string why;
    const int fd = open_regular_for_reading(path_, why);
    const bool none = fd < 0 && why.empty();
    if (none && !on_disk_) return -1;
    if (none) throw TapeDisplaced("tape " + path_ + " was moved or removed while being written", true);
    struct stat st {};
    if (fd >= 0 && on_disk_ && ::fstat(fd, &st) == 0 && identity_of(st) == *on_disk_) return fd;
    if (fd >= 0) ::close(fd);
    throw TapeDisplaced("tape " + path_ + " was changed by something else while being written; it is left as it is",
                        false);
}

// A version that cannot be written keeps its line in pending_ for the next
// try, so a disk that fills up for a while loses nothing.
void TapePngFile::replace() {
    const std::vector<uint8_t>& idat = pending_;
    // The stream so far closed with an empty final stored block (the sync
    // flush left it on a byte boundary) and the checksum of every row.
    std::vector<uint8_t> tail;
    std::vector<uint8_t> end = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    put32(end, uint32_t(adler_));
    chunk(tail, "IDAT", end.data(), end.size());
    chunk(tail, "IEND", nullptr, 0);
    const std::vector<uint8_t> head = header();

    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } old{open_own_version()};
    // One name for every version, which the writer's lock keeps to itself:
    // a version cut short by a kill is the next one's to take over.
    const std::string temp = TapeLock::temporary_of(path_);
    ::unlink(temp.c_str());
    // Made with the umask's mode, as any new file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw TapeError("tape " + path_ + ": cannot create " + temp + " beside it: " + std::strerror(errno));
    auto fail = [&](const std::string& what, const std::string& why) {
        ::close(fd);
        ::unlink(temp.c_str());
        return TapeError("tape " + path_ + ": " + what + ": " + why);
    };
    if (int error = write_all(fd, head.data(), head.size())) throw fail("cannot write", std::strerror(error));
    if (body_bytes_ > 0) {
        if (old.fd < 0) throw fail("cannot copy the tape written so far", "it is gone");
        if (std::string why = copy_range(old.fd, body_offset_, fd, body_bytes_); !why.empty())
            throw fail("cannot copy the tape written so far", why);
    }
    int error = write_all(fd, idat.data(), idat.size());
    if (!error) error = write_all(fd, tail.data(), tail.size());
    if (error) throw fail("cannot write", std::strerror(error));
    if (durable_ && ::fsync(fd) != 0) throw fail("cannot flush", std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw fail("cannot look at " + temp, std::strerror(errno));
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw TapeError("tape " + path_ + ": cannot write: " + std::strerror(saved));
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw TapeError("tape " + path_ + ": cannot replace: " + std::strerror(saved));
    }
    on_disk_ = identity_of(st);
    if (durable_) {
        const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
        int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    body_offset_ = int64_t(head.size());
    body_bytes_ += int64_t(idat.size());
    pending_.clear();
}

}  // namespace host
