/*
 * Keeps the last picture taken and paints it, enlarged by a whole factor, into a surface the
 * caller passes in. take merges each row's changed span into the undrawn_ arrays, and draw empties
 * them, so several takes may come before one draw. The cursor is never in picture_: draw paints it
 * last, and drawn_cursor_ remembers what the surface shows, so that a stale one can be wiped with
 * the picture's dots. needs_draw and next_blink_ms work from the same blink clock, so the caller's
 * times must come from one tick source.
 */
#include "host/window/screen_view.h"

#include <algorithm>
#include <cstring>

#include "host/host_error.h"

namespace host {

namespace {

constexpr int kWidth = pc::ScreenPicture::kWidth, kHeight = pc::ScreenPicture::kHeight;

// The part of `r` that lies on the surface.
SDL_Rect on_surface(const SDL_Surface* surface, const SDL_Rect& r) {
    // Width and height come out 0 when the two do not meet, which copy tests for.
    const SDL_Rect bounds{0, 0, surface->w, surface->h};
    SDL_Rect visible{0, 0, 0, 0};
    SDL_IntersectRect(&r, &bounds, &visible);
    return visible;
}

}  // namespace

// source_ borrows picture_'s dots without copying them, so picture_ must be built first (it is
// declared first) and its buffer must stay where it is.
ScreenView::ScreenView(pc::Publication& publication)
    : publication_(publication),
      source_(SDL_CreateRGBSurfaceWithFormatFrom(picture_.rgb.data(), kWidth, kHeight, 32,
                                                 kWidth * int(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888)) {
    if (!source_) throw HostError(std::string("the window cannot hold the screen (") + SDL_GetError() + ")");
    SDL_SetSurfaceBlendMode(source_, SDL_BLENDMODE_NONE);
}

ScreenView::~ScreenView() { SDL_FreeSurface(source_); }

bool ScreenView::take(Uint64 now_ms) {
    // Kept before take_screen overwrites picture_, to tell below whether the cursor moved.
    const int column = picture_.cursor_column, row = picture_.cursor_row;
    if (!publication_.take_screen(picture_)) return false;
    for (int y = 0; y < kHeight; ++y) {
        if (!picture_.changed[y]) continue;
        // A row still waiting from an earlier take gets one span over both: 10 to 20 and then 50
        // to 60 waits as 10 to 60.
        if (undrawn_[y]) {
            undrawn_left_[y] = std::min(undrawn_left_[y], picture_.changed_left[y]);
            undrawn_right_[y] = std::max(undrawn_right_[y], picture_.changed_right[y]);
        } else {
            undrawn_[y] = true;
            undrawn_left_[y] = picture_.changed_left[y];
            undrawn_right_[y] = picture_.changed_right[y];
        }
    }
    // A moved cursor shows at once, as the PC's does while one types.
    if (picture_.cursor_column != column || picture_.cursor_row != row) blink_start_ms_ = now_ms;
    return true;
}

bool ScreenView::has_cursor() const {
    const pc::ScreenPicture& p = picture_;
    return p.mode == pc::Vga::Mode::text80x25 && p.cursor_column >= 0 && p.cursor_column < pc::Vga::kColumns &&
           p.cursor_row >= 0 && p.cursor_row < pc::Vga::kRows;
}

ScreenView::Cursor ScreenView::cursor_at(Uint64 now_ms) const {
    // Even half periods show the cursor: with a start of 1000, 1499 gives 0 (shown), 1500 gives 1
    // (hidden) and 2000 gives 2 (shown).
    if (!has_cursor() || (now_ms - blink_start_ms_) / kBlinkMs % 2 != 0) return {};
    return {true, picture_.cursor_column, picture_.cursor_row, picture_.cursor_rgb};
}

// Comparing whole cursors catches a blink, a move, a new colour and a change to graphics alike.
bool ScreenView::needs_draw(Uint64 now_ms) const { return undrawn_.any() || !(cursor_at(now_ms) == drawn_cursor_); }

Uint64 ScreenView::next_blink_ms(Uint64 now_ms) const {
    if (!has_cursor()) return 0;
    // With a start of 1000, 1700 gives 1700 + 500 - 200 = 2000; exactly on a change it gives the
    // following one, so the result is later than now_ms.
    return now_ms + kBlinkMs - (now_ms - blink_start_ms_) % kBlinkMs;
}

SDL_Rect ScreenView::cursor_cell(const Cursor& cursor) {
    return {cursor.column * pc::Vga::kCellWidth, pc::Vga::kTextTop + cursor.row * pc::Vga::kCellHeight + 14,
            pc::Vga::kCellWidth, 2};
}

SDL_Rect ScreenView::copy(SDL_Surface* surface, const SDL_Rect& area, int x0, int y0, int x1, int y1) {
    // An area narrower than the picture makes the factor 0, and the empty rectangle returns below.
    const int f = area.w / kWidth;
    SDL_Rect from{x0, y0, x1 - x0, y1 - y0};
    SDL_Rect to{area.x + x0 * f, area.y + y0 * f, from.w * f, from.h * f};
    const SDL_Rect visible = on_surface(surface, to);
    if (visible.w <= 0 || visible.h <= 0) return visible;
    const Uint32 format = surface->format->format;
    if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) {
        // Any other surface: SDL converts while it enlarges.
        SDL_BlitScaled(source_, &from, surface, &to);
        return visible;
    }
    // The window's own dots are the picture's (with an opaque alpha): each
    // row enlarged once, then copied onto its `f` rows of the surface.
    line_.resize(size_t(from.w) * f);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* dots = picture_.row(y) + x0;
        for (int x = 0; x < from.w; ++x) std::fill_n(&line_[size_t(x) * f], f, dots[x] | 0xFF000000u);
        for (int r = 0; r < f; ++r) {
            const int sy = to.y + (y - y0) * f + r;
            if (sy < visible.y || sy >= visible.y + visible.h) continue;
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(sy) * surface->pitch);
            // line_ begins at to.x, so dots cut off at the left are skipped: with to.x at -4 the
            // copy starts at line_[4].
            std::memcpy(row + visible.x, &line_[size_t(visible.x - to.x)], size_t(visible.w) * sizeof(uint32_t));
        }
    }
    return visible;
}

void ScreenView::draw(SDL_Surface* surface, const SDL_Rect& area, bool whole, Uint64 now_ms,
                      std::vector<SDL_Rect>& drawn) {
    if (whole) {
        undrawn_.set();
        undrawn_left_.fill(0);
        undrawn_right_.fill(kWidth);
    }
    // Copied before the reset because the cursor step below still asks which rows were repainted.
    const std::bitset<kHeight> rows = undrawn_;
    undrawn_.reset();
    // Bands of rows that changed, each as wide as its changes.
    for (int y = 0; y < kHeight;) {
        if (!rows[y]) {
            ++y;
            continue;
        }
        // Neighbouring rows share one rectangle: spans 0 to 80 and 40 to 200 become one copy of 0
        // to 200, two rows high.
        int end = y + 1, left = undrawn_left_[y], right = undrawn_right_[y];
        for (; end < kHeight && rows[end]; ++end) {
            left = std::min(left, int(undrawn_left_[end]));
            right = std::max(right, int(undrawn_right_[end]));
        }
        drawn.push_back(copy(surface, area, left, y, right, end));
        y = end;
    }

    const Cursor cursor = cursor_at(now_ms);
    // The old cursor is wiped before the new one is painted, as both may cover the same cell.
    if (drawn_cursor_.shown && !(cursor == drawn_cursor_)) {
        const SDL_Rect c = cursor_cell(drawn_cursor_);
        drawn.push_back(copy(surface, area, c.x, c.y, c.x + c.w, c.y + c.h));
    }
    if (cursor.shown) {
        const SDL_Rect c = cursor_cell(cursor);
        // An unchanged cursor is painted again if either of its two rows was copied, since the
        // copy may have gone over it.
        if (!(cursor == drawn_cursor_) || rows[c.y] || rows[c.y + 1]) {
            const int f = area.w / kWidth;
            const SDL_Rect to{area.x + c.x * f, area.y + c.y * f, c.w * f, c.h * f};
            SDL_FillRect(surface, &to,
                         SDL_MapRGB(surface->format, Uint8(cursor.rgb >> 16), Uint8(cursor.rgb >> 8), Uint8(cursor.rgb)));
            drawn.push_back(on_surface(surface, to));
        }
    }
    drawn_cursor_ = cursor;
}

}  // namespace host
