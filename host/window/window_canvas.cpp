/*
 * Puts the PC's screen and the strip's parts into the window's surface and hands the changed
 * rectangles to the display in one update. A draw first checks whether the surface is still the
 * last one; if not, it lays the window out again, remakes the parts' surfaces and draws
 * everything. Parts draw straight into the window where its dots have their format, else into
 * surfaces of their own that are then copied. Mouse positions are matched against the same layout.
 */
#include "host/window/window_canvas.h"

#include <algorithm>

namespace host {

WindowCanvas::~WindowCanvas() {
    for (SDL_Surface* s : part_surfaces_) SDL_FreeSurface(s);
}

bool WindowCanvas::needs_draw(Uint64 now_ms) const {
    if (whole_ || screen_.needs_draw(now_ms)) return true;
    return std::any_of(strip_.begin(), strip_.end(), [](const StripPart* p) { return p->wants_redraw(); });
}

void WindowCanvas::draw(Uint64 now_ms) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        // The display lost the surface (a resize in flight): the next
        // expose draws everything.
        whole_ = true;
        return;
    }
    // A surface other than the last (a new size, or made again) holds
    // nothing of what was drawn.
    const bool new_surface = surface != surface_ || surface->pixels != surface_pixels_ || surface->w != surface_w_ ||
                             surface->h != surface_h_;
    if (new_surface) {
        surface_ = surface;
        surface_pixels_ = surface->pixels;
        surface_w_ = surface->w;
        surface_h_ = surface->h;
        layout_ = lay_out(surface_w_, surface_h_, strip_);
        // Needs the new layout_: each part's surface takes its size from there.
        make_part_surfaces(surface);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        whole_ = true;
    } else if (whole_ && !parts_on_window_) {
        // Only with parts on their own surfaces: they are copied back whole below. Parts drawn on
        // the window count on their old dots still being there, since their canvas is no longer
        // fresh.
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    drawn_.clear();
    screen_.draw(surface, layout_.screen, whole_, now_ms, drawn_);
    for (size_t i = 0; i < strip_.size(); ++i) {
        const SDL_Rect& place = layout_.parts[i];
        if (place.w <= 0 || place.h <= 0 || (!parts_on_window_ && !part_surfaces_[i])) continue;
        if (!(whole_ || strip_[i]->wants_redraw())) continue;
        const StripArea area = strip_[i]->draw(part_canvas(surface, i));
        part_fresh_[i] = false;
        // A part may redraw only some rows, but after a fill all of it must be copied.
        SDL_Rect from = whole_ ? SDL_Rect{0, 0, place.w, place.h} : SDL_Rect{area.x, area.y, area.width, area.height};
        // From the part's dots to the window's: a part at y 960 that drew from its row 10 gives y
        // 970.
        SDL_Rect to{place.x + from.x, place.y + from.y, from.w, from.h};
        if (SDL_Surface* own = part_surfaces_[i]) SDL_BlitSurface(own, &from, surface, &to);
        drawn_.push_back(to);
    }
    if (whole_) {
        SDL_UpdateWindowSurface(window_);
    } else {
        std::erase_if(drawn_, [](const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; });
        if (!drawn_.empty()) SDL_UpdateWindowSurfaceRects(window_, drawn_.data(), int(drawn_.size()));
    }
    whole_ = false;
}

// On a hit x and y become the part's own; on a miss they stay the window's.
StripPart* WindowCanvas::part_at(int& x, int& y) const {
    for (size_t i = 0; i < std::min(strip_.size(), layout_.parts.size()); ++i) {
        const SDL_Rect& r = layout_.parts[i];
        const SDL_Point p{x, y};
        if (!SDL_PointInRect(&p, &r)) continue;
        x -= r.x;
        y -= r.y;
        return strip_[i];
    }
    return nullptr;
}

StripCanvas WindowCanvas::part_canvas(SDL_Surface* window_surface, size_t part) const {
    const bool fresh = part_fresh_[part];
    if (const SDL_Surface* own = part_surfaces_[part])
        return {static_cast<uint32_t*>(own->pixels), own->w, own->h, own->pitch / int(sizeof(uint32_t)), fresh};
    const SDL_Rect& r = layout_.parts[part];
    // The pitch is in bytes, so the row is found in bytes before r.x counts whole dots: with a
    // pitch of 2560, row 10 starts at byte 25600.
    auto* top = static_cast<uint8_t*>(window_surface->pixels) + size_t(r.y) * size_t(window_surface->pitch);
    return {reinterpret_cast<uint32_t*>(top) + r.x, r.w, r.h, window_surface->pitch / int(sizeof(uint32_t)), fresh};
}

void WindowCanvas::make_part_surfaces(const SDL_Surface* window_surface) {
    for (SDL_Surface* s : part_surfaces_) SDL_FreeSurface(s);
    part_surfaces_.assign(strip_.size(), nullptr);
    part_fresh_.assign(strip_.size(), true);
    // The window's own dots are 0x00RRGGBB (the X server's usual 24 bits):
    // the parts draw there, and nothing is copied.
    parts_on_window_ = window_surface->format->format == SDL_PIXELFORMAT_RGB888;
    if (parts_on_window_) return;
    for (size_t i = 0; i < strip_.size(); ++i) {
        const SDL_Rect& r = layout_.parts[i];
        // The entry stays null, and draw passes over the part.
        if (r.w <= 0 || r.h <= 0) continue;
        part_surfaces_[i] = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_RGB888);
        if (part_surfaces_[i]) SDL_SetSurfaceBlendMode(part_surfaces_[i], SDL_BLENDMODE_NONE);
    }
}

}  // namespace host
