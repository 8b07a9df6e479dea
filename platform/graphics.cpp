// The BGI graphics operations on the VGA's mode 12h of the current PC.
//
// Drawing on a screen that graphics was never opened on (or that has been
// closed) draws nothing and leaves grNoInitGraph for graphresult, so that a
// mode whose initgraph failed runs on blind instead of crashing.
#include <algorithm>
#include <cstdint>

#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/pc/machine.h"

using pc::Machine;
using pc::Vga;

namespace {

constexpr int kMaxX = Vga::kWidth - 1, kMaxY = Vga::kHeight - 1;
constexpr int kFontDots = 8;  // the default font's glyphs are 8x8
constexpr int kDefaultColour = 15;
constexpr int kBackgroundColour = 0;

// A rectangle of screen dots, corners included.
struct Rect {
    int left, top, right, bottom;
};

struct Graphics {
    bool open = false;
    int error = grOk;
    Rect viewport{0, 0, kMaxX, kMaxY};
    bool clip = true;
    // The current position, relative to the viewport.
    int x = 0, y = 0;
    int colour = kDefaultColour;
};

// Closed, as at every power-on.
dos::PerPowerOn<Graphics> graphics_state;

// Where dots may land: the viewport when clipping, else the whole screen.
Rect drawable(const Graphics& g) {
    return g.clip ? g.viewport : Rect{0, 0, kMaxX, kMaxY};
}

// The start of every graphics call: a checkpoint and this power-on's state.
Graphics& enter() {
    Machine& m = Machine::current();
    m.checkpoint();
    return graphics_state.on(&m);
}

struct OpenCall {
    Machine* m;  // nullptr when graphics is not open
    Graphics& g;
};

// The start of every graphics call that needs the screen open.
OpenCall enter_open() {
    Graphics& g = enter();
    if (!g.open) {
        g.error = grNoInitGraph;
        return {nullptr, g};
    }
    return {&Machine::current(), g};
}

void set_mode(uint8_t mode) {
    REGS r{};
    r.h.ah = 0x00;
    r.h.al = mode;
    int86(0x10, &r, &r);
}

void fill_rect(Vga& vga, const Rect& r, uint8_t colour) {
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* row = vga.pixel_row(y);
        std::fill(row + r.left, row + r.right + 1, colour);
    }
}

// The dots of the line between two screen points, both ends included, that
// fall inside `clip`. Bresenham's choice of dots, always walked from the end
// with the smaller major coordinate so that a line and its reverse paint the
// same dots. Only the stretch of the major axis inside `clip` is walked, so a
// line far off the screen costs nothing.
void draw_line(Vga& vga, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Rect& clip, uint8_t colour) {
    const bool x_major = (x1 > x0 ? x1 - x0 : x0 - x1) >= (y1 > y0 ? y1 - y0 : y0 - y1);
    // u is the major axis, v the minor one.
    int64_t u0 = x_major ? x0 : y0, v0 = x_major ? y0 : x0;
    int64_t u1 = x_major ? x1 : y1, v1 = x_major ? y1 : x1;
    if (u1 < u0) std::swap(u0, u1), std::swap(v0, v1);
    const int64_t du = u1 - u0, dv = v1 > v0 ? v1 - v0 : v0 - v1;
    const int64_t step = v1 >= v0 ? 1 : -1;
    const int64_t u_min = x_major ? clip.left : clip.top, u_max = x_major ? clip.right : clip.bottom;
    const int64_t v_min = x_major ? clip.top : clip.left, v_max = x_major ? clip.bottom : clip.right;
    const int64_t first = std::max<int64_t>(0, u_min - u0), last = std::min<int64_t>(du, u_max - u0);
    if (first > last) return;
    // At step i the minor offset is round(i * dv / du), halves rounded up:
    // (2 i dv + du) / 2 du, carried forward as quotient and remainder.
    const int64_t denominator = 2 * std::max<int64_t>(du, 1);
    __int128 numerator = __int128(2) * first * dv + du;
    int64_t offset = int64_t(numerator / denominator), remainder = int64_t(numerator % denominator);
    for (int64_t i = first; i <= last; ++i) {
        int64_t v = v0 + step * offset;
        if (v >= v_min && v <= v_max) {
            int64_t u = u0 + i;
            if (x_major)
                vga.set_pixel(int(u), int(v), colour);
            else
                vga.set_pixel(int(v), int(u), colour);
        }
        remainder += 2 * dv;
        if (remainder >= denominator) remainder -= denominator, ++offset;
    }
}

}  // namespace

// Only the VGA's 640x480 16-colour mode is there; DETECT finds it. The
// driver and mode variables are changed only by a detection that succeeds.
void initgraph(int16_t* driver, int16_t* mode, const char*) {
    Graphics& g = enter();
    Machine& m = Machine::current();
    if (*driver != DETECT && *driver != VGA) {
        g.error = grNotDetected;
        return;
    }
    if (*driver == VGA && *mode != VGAHI) {
        g.error = grInvalidMode;
        return;
    }
    set_mode(0x12);
    if (m.vga.mode() != Vga::Mode::graphics640x480) {
        g.error = grNotDetected;
        return;
    }
    // The mode set cleared the screen and loaded the default palette.
    if (*driver == DETECT) *driver = VGA, *mode = VGAHI;
    g = Graphics{};
    g.open = true;
}

int graphresult() {
    Graphics& g = enter();
    int e = g.error;
    g.error = grOk;
    return e;
}

void closegraph() {
    Graphics& g = enter();
    if (!g.open) return;
    set_mode(0x03);
    int error = g.error;
    g = Graphics{};
    g.error = error;
}

void cleardevice() {
    auto [m, g] = enter_open();
    if (!m) return;
    m->vga.fill(kBackgroundColour);
    g.x = g.y = 0;
}

// A rectangle that does not lie on the screen, or whose corners are
// swapped, is refused with grError and changes nothing.
void setviewport(int left, int top, int right, int bottom, int clip) {
    auto [m, g] = enter_open();
    if (!m) return;
    if (left < 0 || top < 0 || right > kMaxX || bottom > kMaxY || left > right || top > bottom) {
        g.error = grError;
        return;
    }
    g.viewport = {left, top, right, bottom};
    g.clip = clip != 0;
    g.x = g.y = 0;
}

void clearviewport() {
    auto [m, g] = enter_open();
    if (!m) return;
    fill_rect(m->vga, g.viewport, kBackgroundColour);
    g.x = g.y = 0;
}

void moveto(int x, int y) {
    auto [m, g] = enter_open();
    if (!m) return;
    g.x = x, g.y = y;
}

void lineto(int x, int y) {
    auto [m, g] = enter_open();
    if (!m) return;
    const int64_t left = g.viewport.left, top = g.viewport.top;
    draw_line(m->vga, left + g.x, top + g.y, left + x, top + y, drawable(g), uint8_t(g.colour));
    g.x = x, g.y = y;
}

int getx() {
    Graphics& g = enter();
    return g.x;
}

int gety() {
    Graphics& g = enter();
    return g.y;
}

void putpixel(int x, int y, int colour) {
    auto [m, g] = enter_open();
    if (!m) return;
    const Rect r = drawable(g);
    const int64_t sx = int64_t(g.viewport.left) + x, sy = int64_t(g.viewport.top) + y;
    if (sx < r.left || sx > r.right || sy < r.top || sy > r.bottom) return;
    m->vga.set_pixel(int(sx), int(sy), uint8_t(colour & 0x0F));
}

// The default 8x8 font, dots in the drawing colour and the background left
// as it is; each dot is clipped on its own.
void outtextxy(int x, int y, const char* text) {
    auto [m, g] = enter_open();
    if (!m || !text) return;
    const Rect r = drawable(g);
    const int64_t top = int64_t(g.viewport.top) + y;
    const uint8_t colour = uint8_t(g.colour);
    int64_t left = int64_t(g.viewport.left) + x;
    for (const char* p = text; *p; ++p, left += kFontDots) {
        if (left > r.right) break;
        if (left + kFontDots - 1 < r.left) continue;
        const uint8_t* glyph = &pc::fonts::Lat15_VGA8[uint8_t(*p) * kFontDots];
        for (int gy = 0; gy < kFontDots; ++gy) {
            const int64_t sy = top + gy;
            if (sy < r.top || sy > r.bottom) continue;
            for (int gx = 0; gx < kFontDots; ++gx) {
                const int64_t sx = left + gx;
                if ((glyph[gy] & (0x80 >> gx)) && sx >= r.left && sx <= r.right)
                    m->vga.set_pixel(int(sx), int(sy), colour);
            }
        }
    }
}

void setcolor(int colour) {
    Graphics& g = enter();
    g.colour = colour & 0x0F;
}

int getcolor() {
    Graphics& g = enter();
    return g.colour;
}

// Palette registers only, through the BIOS (INT 10h AX=1000h); the colour
// table (DAC) is left as it is.
void setpalette(int index, int value) {
    auto [m, g] = enter_open();
    if (!m) return;
    if (index < 0 || index > 15) {
        g.error = grError;
        return;
    }
    REGS r{};
    r.x.ax = 0x1000;
    r.h.bl = uint8_t(index);
    r.h.bh = uint8_t(value & 0x3F);
    int86(0x10, &r, &r);
}

// All 16 registers from the record; an entry of -1 leaves its register as
// it is. The record's size byte is not consulted: the mode has 16 colours.
void setallpalette(const palettetype* palette) {
    auto [m, g] = enter_open();
    if (!m) return;
    if (!palette) {
        g.error = grError;
        return;
    }
    for (int i = 0; i < 16; ++i)
        if (palette->colors[i] != -1) setpalette(i, palette->colors[i]);
}

bool graphics_open() { return graphics_state->open; }
