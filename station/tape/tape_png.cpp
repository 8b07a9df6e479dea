#include "station/tape/tape_png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/pc/vga.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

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

// tEXt holds Latin-1 without NUL; anything outside printable ASCII becomes
// '?', and a value is cut at a sane length.
void text_chunk(std::vector<uint8_t>& out, const std::string& key, const std::string& value) {
    std::vector<uint8_t> data(key.begin(), key.end());
    data.push_back(0);
    for (size_t i = 0; i < value.size() && i < 1024; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        data.push_back(c >= 32 && c < 127 ? c : '?');
    }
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

std::string errno_text() { return std::strerror(errno); }

bool write_all(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Copies bytes [offset, offset + n) of `from` to the end of `to`, in the
// kernel where it can.
bool copy_range(int from, int64_t offset, int to, int64_t n) {
    loff_t in = offset;
    while (n > 0) {
        ssize_t c = copy_file_range(from, &in, to, nullptr, size_t(n), 0);
        if (c < 0 && errno == EINTR) continue;
        if (c <= 0) break;
        n -= c;
    }
    if (n == 0) return true;
    // Not supported between these files: read and write.
    std::vector<uint8_t> buffer(1 << 16);
    while (n > 0) {
        ssize_t r = pread(from, buffer.data(), size_t(std::min<int64_t>(n, int64_t(buffer.size()))), in);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (!write_all(to, buffer.data(), size_t(r))) return false;
        in += r;
        n -= r;
    }
    return true;
}

}  // namespace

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
}

TapePngFile::TapePngFile(std::string path, TapeInfo info, TapeTime start, bool durable)
    : path_(std::move(path)), info_(std::move(info)), start_text_(iso8601_text(start)), durable_(durable) {
    if (deflateInit(&zs_, kDeflateLevel) != Z_OK) throw TapeError("tape " + path_ + ": no memory for compression");
    zs_open_ = true;
    adler_ = adler32(0, nullptr, 0);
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
    const size_t width = TapeImage::kWidth;
    const size_t n_rows = rows.size() / width;
    std::vector<uint8_t> raw(n_rows * (1 + width * 3));
    std::vector<uint8_t> row(width * 3);
    uint8_t* out = raw.data();
    for (size_t y = 0; y < n_rows; ++y) {
        const uint32_t* dots = &rows[y * width];
        for (size_t x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(dots[x] >> 16);
            row[3 * x + 1] = uint8_t(dots[x] >> 8);
            row[3 * x + 2] = uint8_t(dots[x]);
        }
        *out++ = kFilterUp;
        for (size_t i = 0; i < row.size(); ++i) *out++ = uint8_t(row[i] - previous_row_[i]);
        previous_row_.swap(row);
    }
    adler_ = adler32(adler_, raw.data(), uInt(raw.size()));

    std::vector<uint8_t> compressed(deflateBound(&zs_, uLong(raw.size())) + 64);
    zs_.next_in = raw.data();
    zs_.avail_in = uInt(raw.size());
    size_t produced = 0;
    do {
        if (produced == compressed.size()) compressed.resize(compressed.size() * 2);
        zs_.next_out = compressed.data() + produced;
        zs_.avail_out = uInt(compressed.size() - produced);
        if (deflate(&zs_, Z_SYNC_FLUSH) == Z_STREAM_ERROR) throw TapeError("tape " + path_ + ": compression failed");
        produced = compressed.size() - zs_.avail_out;
    } while (zs_.avail_out == 0);
    chunk(pending_, "IDAT", compressed.data(), produced);
    rows_ += int64_t(n_rows);
}

namespace {
// The form of a tape's image and its start time, from its chunks: stb_image
// gives neither (nor does it check a chunk's CRC, which this walk does).
struct TapeHeader {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour = 0, interlace = 0;
    std::string start_text;  // the "Start Time" text before the image data
};

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The header of a PNG file up to its IEND chunk; empty with `why` set when
// it is not a whole PNG file.
std::optional<TapeHeader> read_header(const std::vector<uint8_t>& file, std::string& why) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        why = "not a PNG file";
        return std::nullopt;
    }
    TapeHeader header;
    bool ihdr = false, idat = false;
    for (size_t at = 8;;) {
        const uint32_t n = file.size() - at >= 12 ? get32(&file[at]) : 0;
        if (file.size() - at < 12 || n > file.size() - at - 12) {
            why = "cut off";
            return std::nullopt;
        }
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = type + 4;
        // As libpng reads: a damaged critical chunk refuses the file, a
        // damaged ancillary one (lower-case first letter) is passed over.
        const bool damaged = get32(data + n) != uint32_t(crc32(0, type, uInt(n + 4)));
        if (damaged && !(type[0] & 0x20)) {
            why = "a chunk whose CRC is wrong";
            return std::nullopt;
        }
        if (damaged) {
            at += 12 + n;
            continue;
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && n == 13) {
            header.width = get32(data);
            header.height = get32(data + 4);
            header.depth = data[8];
            header.colour = data[9];
            header.interlace = data[12];
            ihdr = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat = true;
        } else if (std::memcmp(type, "tEXt", 4) == 0 && !idat) {
            const char* text = reinterpret_cast<const char*>(data);
            const size_t key = strnlen(text, n);
            if (key < n && std::string_view(text, key) == "Start Time") header.start_text.assign(text + key + 1, n - key - 1);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + n;
    }
    if (!ihdr) why = "no IHDR chunk";
    return ihdr ? std::optional(header) : std::nullopt;
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

std::unique_ptr<TapePngFile> TapePngFile::continuing(std::string path, TapeInfo info, TapeTime start, bool durable) {
    auto file = std::make_unique<TapePngFile>(path, std::move(info), start, durable);
    const std::optional<std::vector<uint8_t>> png = read_file(path);
    if (!png) return file;
    auto not_a_tape = [&](const std::string& why) {
        return TapeError("tape " + path + ": there is a file there that is not a tape to go on with (" + why +
                         "); it is left as it is");
    };
    std::string why;
    const std::optional<TapeHeader> header = read_header(*png, why);
    if (!header) throw not_a_tape(why);
    if (header->width != uint32_t(TapeImage::kWidth) || header->colour != 2 || header->depth != 8 ||
        header->interlace != 0 || header->height % TapeImage::kLineRows != 0)
        throw not_a_tape("not 680 dots wide in lines of 56 rows of 8-bit RGB");
    if (!header->start_text.empty()) file->start_text_ = header->start_text;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> rgb(
        png->size() > size_t(INT32_MAX)
            ? nullptr
            : stbi_load_from_memory(png->data(), int(png->size()), &width, &height, &channels, 3),
        stbi_image_free);
    if (!rgb) throw not_a_tape(png->size() > size_t(INT32_MAX) ? "too large" : stbi_failure_reason());
    // Rows go into the new stream a line at a time.
    const size_t line_dots = size_t(TapeImage::kWidth) * TapeImage::kLineRows;
    std::vector<uint32_t> line(line_dots);
    for (size_t at = 0; at + line_dots <= size_t(width) * size_t(height); at += line_dots) {
        for (size_t i = 0; i < line_dots; ++i) {
            const stbi_uc* dot = rgb.get() + 3 * (at + i);
            line[i] = uint32_t(dot[0]) << 16 | uint32_t(dot[1]) << 8 | dot[2];
        }
        file->compress(line);
    }
    file->rows_continued_ = file->rows_;
    return file;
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

    const std::filesystem::path target(path_);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) throw TapeError("tape " + path_ + ": cannot create a file beside it: " + errno_text());
    auto fail = [&](const std::string& what) {
        const std::string why = errno_text();
        ::close(fd);
        ::unlink(temp.c_str());
        return TapeError("tape " + path_ + ": " + what + ": " + why);
    };
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    if (!write_all(fd, head.data(), head.size())) throw fail("cannot write");
    if (body_bytes_ > 0) {
        int old = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (old < 0) throw fail("the tape written so far is gone");
        const bool copied = copy_range(old, body_offset_, fd, body_bytes_);
        ::close(old);
        if (!copied) throw fail("cannot copy the tape written so far");
    }
    if (!write_all(fd, idat.data(), idat.size()) || !write_all(fd, tail.data(), tail.size()))
        throw fail("cannot write");
    if (durable_ && ::fsync(fd) != 0) throw fail("cannot flush");
    if (::close(fd) != 0) {
        const std::string why = errno_text();
        ::unlink(temp.c_str());
        throw TapeError("tape " + path_ + ": cannot write: " + why);
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        const std::string why = errno_text();
        ::unlink(temp.c_str());
        throw TapeError("tape " + path_ + ": cannot replace: " + why);
    }
    if (durable_) {
        int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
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
