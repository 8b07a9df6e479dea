#include "host/window/waterfall_strip.h"

#include <SDL2/SDL_keyboard.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/window/weak_input.h"
#include "platform/pc/vga.h"

namespace host {

namespace {

constexpr uint32_t kToneMark = 0xFF3030;
constexpr uint32_t kText = 0xFFFFFF;
constexpr uint32_t kSkimMark = 0x30FF30;
// A mark's text at most this many characters (the newest of it).
constexpr size_t kMarkChars = 12;
// The tone's label covers the lines above this one (at 2 .. 10 of the
// line's scale).
constexpr int kLabelBottom = 10;

// `dot` lightened towards grey: the shade of the pass band.
uint32_t shaded(uint32_t dot) {
    uint32_t r = dot >> 16 & 0xFF, g = dot >> 8 & 0xFF, b = dot & 0xFF;
    r += (160 - std::min<uint32_t>(r, 160)) / 3;
    g += (160 - std::min<uint32_t>(g, 160)) / 3;
    b += (160 - std::min<uint32_t>(b, 160)) / 3;
    return r << 16 | g << 8 | b;
}

// Text in the 8x8 font at (x, y) of the canvas, `scale` times enlarged, on
// a black box so that it reads over any signal.
void text(const StripCanvas& c, int x, int y, int scale, const char* s) {
    for (int i = 0; s[i]; ++i) {
        const uint8_t* glyph = &pc::fonts::Lat15_VGA8[uint8_t(s[i]) * 8];
        const int left = x + i * 8 * scale;
        for (int gy = 0; gy < 8 * scale && y + gy < c.height; ++gy) {
            const uint8_t bits = glyph[gy / scale];
            uint32_t* row = c.row(y + gy);
            // Each of the glyph's dots `scale` wide.
            for (int gx = 0, px = left; gx < 8 && px < c.width; ++gx)
                for (int d = 0; d < scale && px < c.width; ++d, ++px) row[px] = (bits & (0x80 >> gx)) ? kText : 0;
        }
    }
}

}  // namespace

WaterfallStrip::WaterfallStrip(Waterfall& waterfall, TuningControl& tuning) : waterfall_(waterfall), tuning_(tuning) {
    waterfall_.on_fed = [this] { changed(); };
}

WaterfallStrip::~WaterfallStrip() { waterfall_.on_fed = nullptr; }

void WaterfallStrip::changed() {
    dirty_.store(true);
    wake_window();
}

bool WaterfallStrip::wants_redraw() const { return dirty_.load(); }

void WaterfallStrip::watch_painting(const Tape* tape, std::function<void(bool)> on_weak) {
    painting_ = tape;
    on_weak_ = std::move(on_weak);
}

void WaterfallStrip::draw_line(const StripCanvas& canvas, int line, double low, double high, int mark, int left,
                               int right) {
    const int top = line * scale_;
    if (top >= canvas.height || left >= right) return;
    const uint32_t* from = waterfall_.line(line);
    uint32_t* to = canvas.row(top);
    // Column by column, each `scale_` dots wide.
    for (int column = left / scale_; column * scale_ < right; ++column) {
        uint32_t dot = 0;
        if (column < waterfall_.width()) {
            dot = from[column];
            if (column >= low && column <= high) dot = shaded(dot);
            if (column == mark) dot = kToneMark;
        }
        const int end = std::min(right, (column + 1) * scale_);
        for (int x = std::max(left, column * scale_); x < end; ++x) to[x] = dot;
    }
    for (int y = top + 1; y < std::min(canvas.height, top + scale_); ++y)
        std::copy(to + left, to + right, canvas.row(y) + left);
}

StripArea WaterfallStrip::draw(const StripCanvas& canvas) {
    dirty_.store(false);
    waterfall_.update();
    scale_ = std::max(1, canvas.width / kWidth);
    const double tone = tuning_.tone_hz();
    const double low = waterfall_.column_of(tone - kBandBelowHz), high = waterfall_.column_of(tone + kBandAboveHz);
    const int mark = int(std::lround(waterfall_.column_of(tone)));
    if (painting_) {
        const bool weak = WeakInput::too_weak(
            painting_->dark_for(), WeakInput::signal_in_band(waterfall_, tone - kBandBelowHz, tone + kBandAboveHz));
        if (weak != weak_ && on_weak_) on_weak_(weak);
        weak_ = weak;
    }
    const int lines = std::min(waterfall_.lines(), (canvas.height + scale_ - 1) / scale_);
    const uint64_t made = waterfall_.lines_made();
    const bool same = !canvas.fresh && canvas.dots == drawn_dots_ && canvas.width == drawn_width_ &&
                      canvas.height == drawn_height_ && tone == drawn_tone_;
    const uint64_t fresh = same ? std::min<uint64_t>(made - drawn_lines_, uint64_t(lines)) : uint64_t(lines);
    drawn_dots_ = canvas.dots;
    drawn_width_ = canvas.width;
    drawn_height_ = canvas.height;
    drawn_tone_ = tone;
    drawn_lines_ = made;
    // The lines already drawn move down and the new ones come on top.
    const int shift = int(fresh) * scale_;
    if (shift > 0 && shift < canvas.height)
        for (int y = canvas.height - 1; y >= shift; --y) std::copy_n(canvas.row(y - shift), canvas.width, canvas.row(y));
    for (int line = 0; line < std::min(lines, int(fresh)); ++line) draw_line(canvas, line, low, high, mark, 0, canvas.width);
    if (tone != label_tone_) {
        std::snprintf(label_, sizeof label_, "%.1f Hz", tone);
        label_tone_ = tone;
    }
    // The label does not move with the lines: where it stood, on the lines
    // that moved down from under it, they are drawn again. Only a canvas
    // that holds the last draw has it there, and the same tone puts it at
    // the same place; anything else was drawn whole above.
    const int label_width = int(std::strlen(label_)) * 8 * scale_;
    const int x = std::max(0, std::min(mark * scale_ + 4 * scale_, canvas.width - label_width));
    const int label_right = std::min(canvas.width, x + label_width);
    for (int line = int(fresh); line < std::min(lines, int(fresh) + kLabelBottom + 1); ++line)
        draw_line(canvas, line, low, high, mark, x, label_right);
    text(canvas, x, 2 * scale_, scale_, label_);
    if (marks_) draw_marks(canvas, lines, low, high, mark);
    return {0, 0, canvas.width, canvas.height};  // every line moved
}

// The marks stay at the bottom while the lines move down under them: those
// rows are drawn again from the lines first.
void WaterfallStrip::draw_marks(const StripCanvas& canvas, int lines, double low, double high, int mark) {
    shown_marks_ = marks_();
    const int first = std::max(0, lines - kMarkLines);
    for (int line = first; line < lines; ++line) draw_line(canvas, line, low, high, mark, 0, canvas.width);
    const int top = first * scale_;
    for (const WaterfallMark& m : shown_marks_) {
        const int x = int(std::lround(waterfall_.column_of(m.tone_hz))) * scale_;
        for (int y = top; y < std::min(canvas.height, lines * scale_); ++y)
            for (int dx = 0; dx < scale_ && x + dx < canvas.width; ++dx) canvas.row(y)[x + dx] = kSkimMark;
        std::string shown = m.text.size() > kMarkChars ? m.text.substr(m.text.size() - kMarkChars) : m.text;
        const int tx = std::min(x + 2 * scale_, canvas.width - int(shown.size()) * 8 * scale_);
        text(canvas, std::max(0, tx), top + 2 * scale_, scale_, shown.c_str());
    }
}

void WaterfallStrip::mouse(const SDL_Event& event, int x, int y) {
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        // On a skimmed signal's mark: its tone.
        if (y >= (kLines - kMarkLines) * scale_)
            for (const WaterfallMark& m : shown_marks_) {
                const int at = int(std::lround(waterfall_.column_of(m.tone_hz))) * scale_;
                const int width = int(std::min(m.text.size(), kMarkChars)) * 8 * scale_ + 2 * scale_;
                if (x >= at - 2 * scale_ && x <= at + width) {
                    tuning_.set_tone(m.tone_hz);
                    changed();
                    return;
                }
            }
        tuning_.tune_near(waterfall_.column_hz((x + 0.5) / scale_), waterfall_);
        changed();
    } else if (event.type == SDL_MOUSEWHEEL && event.wheel.y != 0) {
        const double step = (SDL_GetModState() & KMOD_SHIFT) ? 10 : 1;
        tuning_.step_tone(event.wheel.y > 0 ? step : -step);
        changed();
    }
}

}  // namespace host
