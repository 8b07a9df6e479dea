#include "host/window/tape_strip.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <memory>

#include "platform/pc/vga.h"

namespace host {

namespace {
// The line being painted is looked at again this often while it shows.
constexpr uint64_t kProgressMs = 1000;
constexpr size_t kBandDots = size_t(TapeLine::kBandWidth) * TapeLine::kBandRows;

void text(const StripCanvas& c, int x, int y, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t* glyph = &pc::fonts::Lat15_VGA8[static_cast<unsigned char>(s[i]) * 8];
        for (int gy = 0; gy < 8 && y + gy < c.height; ++gy)
            for (int gx = 0; gx < 8; ++gx) {
                const int px = x + int(i) * 8 + gx;
                if (px < 0 || px >= c.width || y + gy < 0) continue;
                if (glyph[gy] & (0x80 >> gx)) c.row(y + gy)[px] = TapeImage::kText;
            }
    }
}
// The time of a line in a margin `width` dots wide, narrower than the
// tape's own: "HH:MM" (from a recording's start, without its "+"), and the
// seconds below as "SS s", each only where it fits whole.
void narrow_time(TapeTime start, const StripCanvas& c, int left, int top, int width) {
    const std::string clock = clock_text(start);
    const size_t hours = clock.empty() || clock[0] != '+' ? 0 : 1;
    const std::string minutes = clock.substr(hours, 5);
    const std::string seconds = clock.substr(hours + 6, 2) + " s";
    if (8 * int(minutes.size()) > width) return;
    text(c, left, top + TapeImage::kTimeRow, minutes);
    if (8 * int(seconds.size()) <= width) text(c, left, top + TapeImage::kDialRow, seconds);
}
}  // namespace

TapeStrip::Kept TapeStrip::keep(const TapeLine& line) {
    Kept k{line.kind, line.start, line.end, line.reason, line.dial_hz, {}, {}, {}, {}};
    if (line.kind != TapeLine::Kind::pass || line.band.size() != kBandDots) return k;
    k.dots.resize(kBandDots);
    for (size_t i = 0; i < kBandDots; ++i) {
        const uint32_t dot = line.band[i];
        auto at = std::find(k.colours.begin(), k.colours.end(), dot);
        if (at == k.colours.end()) {
            if (k.colours.size() == 256) {
                k.colours.clear();
                k.dots.clear();
                k.whole = line.band;
                return k;
            }
            at = k.colours.insert(k.colours.end(), dot);
        }
        k.dots[i] = uint8_t(at - k.colours.begin());
    }
    return k;
}

TapeLine TapeStrip::unpack(const Kept& k) {
    TapeLine line;
    line.kind = k.kind;
    line.start = k.start;
    line.end = k.end;
    line.reason = k.reason;
    line.dial_hz = k.dial_hz;
    if (k.kind != TapeLine::Kind::pass) return line;
    if (!k.whole.empty()) {
        line.band = k.whole;
    } else {
        line.band.resize(kBandDots);
        for (size_t i = 0; i < k.dots.size(); ++i) line.band[i] = k.colours[k.dots[i]];
    }
    return line;
}

void TapeStrip::line(const TapeLine& line) {
    Kept k = keep(line);
    {
        std::lock_guard lock(mutex_);
        for (auto i = early_.begin(); i != early_.end(); ++i)
            if (i->start.ns == k.start.ns && k.kind == TapeLine::Kind::pass) {
                k.text = i->text;
                early_.erase(i);
                break;
            }
        lines_.push_back(std::move(k));
        if (lines_.size() > kKeptLines) {
            lines_.pop_front();
            ++first_;
        }
    }
    fresh_.store(true);
    wake_window();
}

void TapeStrip::read(const ReadLine& line) {
    {
        std::lock_guard lock(mutex_);
        ++texts_;
        auto at = std::find_if(lines_.rbegin(), lines_.rend(), [&](const Kept& k) {
            return k.kind == TapeLine::Kind::pass && k.start.ns == line.start.ns;
        });
        if (at != lines_.rend()) {
            at->text = line.text;
        } else {
            // A few at most: the reader hands a line on after the tape has.
            if (early_.size() >= 8) early_.erase(early_.begin());
            early_.push_back(line);
        }
    }
    fresh_.store(true);
    wake_window();
}

size_t TapeStrip::kept() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

bool TapeStrip::wants_redraw() const {
    if (fresh_.load()) return true;
    // The line being painted grows while it is in view.
    return !bottom_ && tape_ && SDL_GetTicks64() >= drawn_at_ms_ + kProgressMs;
}

void TapeStrip::draw_line(const TapeLine& line, const std::string& read, bool show_date, const StripCanvas& canvas,
                          int top) {
    TapeImage::render(line, show_date, rows_);
    // The tape's own width when there is room; else the band at the right
    // and a narrower margin with the time in two rows (narrow_time).
    const int cut = std::max(0, TapeImage::kWidth - canvas.width);
    const int left = std::max(0, (canvas.width - TapeImage::kWidth) / 2);
    for (int y = 0; y < TapeImage::kLineRows && top + y < canvas.height; ++y) {
        uint32_t* to = canvas.row(top + y) + left;
        const uint32_t* from = &rows_[size_t(y) * TapeImage::kWidth];
        std::copy(from + TapeImage::kMargin, from + TapeImage::kWidth, to + TapeImage::kMargin - cut);
        if (cut == 0) {
            std::copy(from, from + TapeImage::kMargin, to);
        } else {
            const uint32_t fill = line.kind == TapeLine::Kind::pass ? 0 : from[0];
            std::fill(to, to + TapeImage::kMargin - cut, y == TapeImage::kLineRows - 1 ? from[0] : fill);
        }
    }
    if (cut > 0 && line.kind == TapeLine::Kind::pass) narrow_time(line.start, canvas, left, top, TapeImage::kMargin - cut);
    // The text read, under the band from its left; as much as fits.
    if (!read.empty()) {
        const int x = left + TapeImage::kMargin - cut;
        const size_t fits = size_t(std::max(0, (canvas.width - x) / 8));
        text(canvas, x, top + TapeImage::kLineRows + 1, read.substr(0, fits));
    }
}

StripArea TapeStrip::draw(const StripCanvas& canvas) {
    fresh_.store(false);
    drawn_at_ms_ = SDL_GetTicks64();
    visible_ = std::max(1, canvas.height / kRowsPerLine);
    std::vector<TapeLine> shown;
    std::vector<std::string> shown_text;
    // Taken before the lock: the tape hands its lines on under its own.
    TapeLine painting;
    const bool in_progress = !bottom_ && tape_ && tape_->line_in_progress(painting);
    const bool had_painting = had_painting_;
    had_painting_ = in_progress;
    Shown now{canvas.dots, canvas.width, canvas.height};
    bool only_painting = false;
    {
        std::lock_guard lock(mutex_);
        const size_t total = lines_.size() + (in_progress ? 1 : 0);
        // Lines kept, counted from the front: [begin, end).
        size_t end = total;
        if (bottom_) {
            // No further back than the first line kept, the view full.
            const uint64_t lowest = first_ + std::min<uint64_t>(total, uint64_t(visible_)) - 1;
            bottom_ = std::max(*bottom_, lowest);
            end = size_t(std::min<uint64_t>(*bottom_ + 1 - first_, total));
        }
        const size_t begin = end - std::min(end, size_t(visible_));
        now.begin = begin, now.end = end, now.kept = lines_.size(), now.texts = texts_;
        only_painting =
            in_progress && had_painting && now == shown_ && !canvas.fresh && canvas.height >= kRowsPerLine;
        for (size_t i = only_painting ? end - 1 : begin; i < end; ++i) {
            shown.push_back(i < lines_.size() ? unpack(lines_[i]) : std::move(painting));
            shown_text.push_back(i < lines_.size() ? lines_[i].text : std::string());
        }
    }
    const bool show_first_date = now.end - now.begin == shown.size();
    shown_ = now;
    // The newest line at the bottom.
    int top = canvas.height - int(shown.size()) * kRowsPerLine;
    const int from = only_painting ? top : 0;
    for (int y = from; y < canvas.height; ++y) std::fill_n(canvas.row(y), canvas.width, 0u);
    for (size_t i = 0; i < shown.size(); ++i, top += kRowsPerLine)
        if (top >= 0)
            draw_line(shown[i], shown_text[i], i == 0 && show_first_date && shown[i].kind == TapeLine::Kind::pass, canvas,
                      top);
    return {0, from, canvas.width, canvas.height - from};
}

void TapeStrip::mouse(const SDL_Event& event, int, int) {
    if (event.type != SDL_MOUSEWHEEL || event.wheel.y == 0) return;
    uint64_t newest;
    {
        std::lock_guard lock(mutex_);
        newest = first_ + lines_.size() + (had_painting_ ? 1 : 0);
    }
    if (newest == 0) return;
    --newest;
    // Up goes back in time; the stop at the first line is draw's.
    const uint64_t at = bottom_.value_or(newest);
    if (event.wheel.y > 0) {
        bottom_ = at - std::min<uint64_t>(at, uint64_t(event.wheel.y));
    } else {
        const uint64_t to = at + uint64_t(-event.wheel.y);
        if (to >= newest)
            bottom_.reset();
        else
            bottom_ = to;
    }
    fresh_.store(true);
}

void TapeStrip::save(const std::string& path) const {
    std::vector<TapeLine> lines;
    {
        std::lock_guard lock(mutex_);
        for (const Kept& k : lines_) lines.push_back(unpack(k));
    }
    TapeLine painting;
    if (tape_ && tape_->line_in_progress(painting)) lines.push_back(std::move(painting));
    if (lines.empty()) throw TapeError("the tape has no line yet: nothing saved");
    TapePngFile file(path, info_, lines.front().start, /*durable=*/false);
    // The file is written whole at each append: a few of them, each of
    // many lines.
    constexpr size_t kLinesAnAppend = 32;
    std::vector<uint32_t> rows, batch;
    int64_t last_day = -2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t day = day_number(lines[i].start);
        TapeImage::render(lines[i], !lines[i].start.relative && (i == 0 || day != last_day), rows);
        last_day = day;
        batch.insert(batch.end(), rows.begin(), rows.end());
        if ((i + 1) % kLinesAnAppend == 0 || i + 1 == lines.size()) {
            file.append(batch);
            batch.clear();
        }
    }
}

}  // namespace host
