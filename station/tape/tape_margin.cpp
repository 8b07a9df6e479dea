#include "station/tape/tape_margin.h"

#include <cstdio>

#include "platform/pc/vga.h"
#include "station/tape/tape_png.h"

namespace host {

namespace {

// Every character a margin's time or date is drawn with.
constexpr char kMarginCharacters[] = "0123456789:+-";

// Whether the 8 x 8 cell at (x, y) shows character c in the tape's ink,
// and nothing else in it.
bool cell_shows(const uint32_t* rows, int x, int y, char c) {
    const uint8_t* glyph = &pc::fonts::Lat15_VGA8[static_cast<unsigned char>(c) * 8];
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            const bool ink = rows[size_t(y + gy) * TapeImage::kWidth + size_t(x + gx)] == TapeImage::kText;
            if (ink != bool(glyph[gy] & (0x80 >> gx))) return false;
        }
    return true;
}

// The text of `length` characters centred in the margin at row y, as
// margin_text draws it; nothing when the cells show something else.
std::optional<std::string> centred_text(const uint32_t* rows, int y, int length) {
    const int x0 = (TapeImage::kMargin - 8 * length) / 2;
    if (x0 < 0) return std::nullopt;
    std::string text;
    for (int i = 0; i < length; ++i) {
        const char* c = kMarginCharacters;
        while (*c && !cell_shows(rows, x0 + 8 * i, y, *c)) ++c;
        if (!*c) return std::nullopt;
        text.push_back(*c);
    }
    return text;
}

}  // namespace

void TapeMarginReader::line(const uint32_t* rows) {
    // "HH:MM:SS", or "+HH:MM:SS" with hours beyond 99 still shown. The
    // longest first: the middle of "+100:00:07" reads as a shorter text.
    clock_.reset();
    for (int length = 10; length >= 8 && !clock_; --length) clock_ = centred_text(rows, TapeImage::kTimeRow, length);
    if (std::optional<std::string> date = centred_text(rows, TapeImage::kDateRow, 10)) date_ = date;
}

std::optional<TapeTime> TapeMarginReader::last_start() const {
    if (!clock_) return std::nullopt;
    if ((*clock_)[0] == '+') {
        long long h = 0;
        int m = 0, s = 0;
        char end = 0;
        if (std::sscanf(clock_->c_str(), "+%lld:%2d:%2d%c", &h, &m, &s, &end) != 3) return std::nullopt;
        return TapeTime{((h * 60 + m) * 60 + s) * 1'000'000'000LL, true};
    }
    if (!date_) return std::nullopt;
    const std::optional<int64_t> ns = parse_iso8601(*date_ + "T" + *clock_ + "Z");
    if (!ns) return std::nullopt;
    return TapeTime{*ns, false};
}

}  // namespace host
