/*
 * Decodes a gzipped PCF font into rows of pixels, found by character code. The table of contents
 * gives the offsets of three tables, read in a fixed order: metrics first, since they size the
 * bitmaps, and the encoding last, since it refers to finished glyphs by index. Each table has its
 * own Cursor, which takes up that table's byte order and throws when a read would pass the end of
 * the data.
 */
#include "support/pcf_font.h"

#include <stdexcept>

#include "support/gunzip.h"

namespace hell {

namespace {

constexpr uint32_t kMetrics = 1u << 2;
constexpr uint32_t kBitmaps = 1u << 3;
constexpr uint32_t kEncodings = 1u << 5;

constexpr uint32_t kCompressedMetrics = 0x100;
constexpr uint32_t kFormatMask = 0xffffff00;

// Reads a table's integers in the byte order its format word names.
class Cursor {
public:
    // Data and path are held by reference, so both must outlive the cursor. The start offset is
    // not checked until the first read.
    Cursor(const std::vector<uint8_t>& data, size_t at, const std::string& path) : data_(data), at_(at), path_(path) {}

    // The format word is little-endian even where the rest of the table is not, so it has to be
    // read first, before u32 or i16 is used on that table.
    uint32_t format() {
        const uint32_t f = little32();
        big_ = f & 4;
        return f;
    }
    uint32_t u32() { return big_ ? big32() : little32(); }
    int32_t i32() { return int32_t(u32()); }
    int16_t i16() {
        need(2);
        const uint16_t v = big_ ? uint16_t(data_[at_] << 8 | data_[at_ + 1]) : uint16_t(data_[at_ + 1] << 8 | data_[at_]);
        at_ += 2;
        return int16_t(v);
    }
    uint8_t u8() {
        need(1);
        return data_[at_++];
    }
    size_t at() const { return at_; }

private:
    void need(size_t n) const {
        if (at_ + n > data_.size()) throw std::runtime_error(path_ + " is cut short");
    }
    uint32_t little32() {
        need(4);
        const uint32_t v = uint32_t(data_[at_]) | uint32_t(data_[at_ + 1]) << 8 | uint32_t(data_[at_ + 2]) << 16 |
                           uint32_t(data_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    uint32_t big32() {
        need(4);
        const uint32_t v = uint32_t(data_[at_]) << 24 | uint32_t(data_[at_ + 1]) << 16 | uint32_t(data_[at_ + 2]) << 8 |
                           uint32_t(data_[at_ + 3]);
        at_ += 4;
        return v;
    }

    const std::vector<uint8_t>& data_;
    size_t at_;
    const std::string& path_;
    // The table of contents has no format word and relies on this default.
    bool big_ = false;
};

}  // namespace

PcfFont read_pcf_font(const std::string& path) {
    const std::vector<uint8_t> data = support::gunzip(path);
    if (data.size() < 8 || data[0] != 1 || data[1] != 'f' || data[2] != 'c' || data[3] != 'p')
        throw std::runtime_error(path + " is not a PCF font");
    Cursor toc(data, 4, path);
    const uint32_t tables = toc.u32();
    // Limits a corrupt count before the loop trusts it.
    if (tables > 64) throw std::runtime_error(path + ": too many tables");
    // Zero stands for a table not found; the file header occupies that offset, so no table can
    // start there.
    size_t metrics_at = 0, bitmaps_at = 0, encodings_at = 0;
    for (uint32_t t = 0; t < tables; ++t) {
        const uint32_t type = toc.u32();
        toc.u32();  // format, repeated at the table's start
        toc.u32();  // size
        const uint32_t offset = toc.u32();
        if (type == kMetrics) metrics_at = offset;
        if (type == kBitmaps) bitmaps_at = offset;
        if (type == kEncodings) encodings_at = offset;
    }
    if (!metrics_at || !bitmaps_at || !encodings_at)
        throw std::runtime_error(path + " lacks its metrics, bitmaps or encodings");

    std::vector<PcfGlyph> glyphs;
    Cursor m(data, metrics_at, path);
    const uint32_t mf = m.format();
    const bool compressed = (mf & kFormatMask) == kCompressedMetrics;
    // Going through uint16_t keeps a 16-bit count above 32767 from turning negative.
    const size_t count = compressed ? size_t(uint16_t(m.i16())) : size_t(m.u32());
    if (count > 65536) throw std::runtime_error(path + ": too many glyphs");
    for (size_t i = 0; i < count; ++i) {
        PcfGlyph g;
        if (compressed) {
            // Compressed metrics are bytes with 0x80 as zero: 0x7e is -2 and 0x86 is 6.
            g.left = m.u8() - 0x80;
            g.right = m.u8() - 0x80;
            g.width = m.u8() - 0x80;
            g.ascent = m.u8() - 0x80;
            g.descent = m.u8() - 0x80;
        } else {
            g.left = m.i16();
            g.right = m.i16();
            g.width = m.i16();
            g.ascent = m.i16();
            g.descent = m.i16();
            // Read only to keep the cursor in step with the next glyph.
            m.i16();  // attributes
        }
        // Width and height are from here on between 0 and 64, which the size casts and allocations
        // below depend on.
        if (g.right < g.left || g.ascent + g.descent < 0 || g.right - g.left > 64 || g.ascent + g.descent > 64)
            throw std::runtime_error(path + ": a glyph's metrics are out of range");
        glyphs.push_back(g);
    }

    Cursor b(data, bitmaps_at, path);
    const uint32_t bf = b.format();
    if (b.u32() != count) throw std::runtime_error(path + ": the bitmaps and metrics disagree");
    std::vector<uint32_t> offsets(count);
    for (uint32_t& o : offsets) o = b.u32();
    // One total for each possible row padding of 1, 2, 4 or 8 bytes; the low two format bits pick
    // the one in use.
    uint32_t sizes[4];
    for (uint32_t& s : sizes) s = b.u32();
    const size_t base = b.at();
    const int pad = 1 << (bf & 3);
    const int unit = 1 << ((bf >> 4) & 3);
    const bool big_bytes = bf & 4, big_bits = bf & 8;
    const uint32_t bitmap_bytes = sizes[bf & 3];
    for (size_t i = 0; i < count; ++i) {
        PcfGlyph& g = glyphs[i];
        const int w = g.right - g.left, h = g.ascent + g.descent;
        // Rows are rounded up to whole padding units: with 4-byte padding, 9 pixels take 4 bytes
        // and 33 take 8.
        const size_t stride = size_t((w + 8 * pad - 1) / (8 * pad) * pad);
        if (size_t(offsets[i]) + stride * size_t(h) > bitmap_bytes || base + bitmap_bytes > data.size())
            throw std::runtime_error(path + ": a glyph's bitmap lies outside the table");
        const uint8_t* rows = &data[base + offsets[i]];
        g.rows.assign(size_t(h), std::vector<bool>(size_t(w)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With a scan unit of 4 and differing orders, byte 0 is fetched from 3 and byte 5
                // from 6.
                size_t byte = size_t(x / 8);
                // Bytes swap within a scan unit where the byte order is not
                // the bit order.
                if (big_bytes != big_bits) byte = byte / size_t(unit) * size_t(unit) + size_t(unit) - 1 - byte % size_t(unit);
                const uint8_t v = rows[size_t(y) * stride + byte];
                const int bit = big_bits ? 7 - x % 8 : x % 8;
                g.rows[size_t(y)][size_t(x)] = (v >> bit) & 1;
            }
    }

    PcfFont font;
    font.glyphs.resize(256);
    Cursor e(data, encodings_at, path);
    e.format();
    // The second byte's range comes before the first byte's in the file, and the declarations run
    // in that order.
    const int min2 = e.i16(), max2 = e.i16(), min1 = e.i16(), max1 = e.i16();
    e.i16();  // the default character
    if (min2 < 0 || max2 < min2 || max2 > 255 || min1 < 0 || max1 < min1 || max1 > 255)
        throw std::runtime_error(path + ": its encoding is out of range");
    for (int b1 = min1; b1 <= max1; ++b1)
        for (int b2 = min2; b2 <= max2; ++b2) {
            // Read for each pair of bytes, even where the first is not 0 and the result is
            // dropped, because the indices lie in sequence.
            const uint16_t index = uint16_t(e.i16());
            // 0xffff marks a code without a glyph; its slot keeps the empty default.
            if (b1 == 0 && index != 0xffff && index < count) font.glyphs[size_t(b2)] = glyphs[index];
        }
    return font;
}

}  // namespace hell
