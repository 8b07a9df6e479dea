#pragma once
// The window's surface and what it shows there: the PC's screen, and each
// part of the strip from a canvas of its own.
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_stdinc.h>
#include <SDL2/SDL_surface.h>
#include <SDL2/SDL_video.h>

#include <vector>

#include "host/window/screen_view.h"
#include "host/window/strip_part.h"
#include "host/window/window_layout.h"

namespace host {

class WindowCanvas {
public:
    WindowCanvas(SDL_Window* window, ScreenView& screen, const std::vector<StripPart*>& strip)
        : window_(window), screen_(screen), strip_(strip) {}
    ~WindowCanvas();
    WindowCanvas(const WindowCanvas&) = delete;
    WindowCanvas& operator=(const WindowCanvas&) = delete;

    // Everything must be drawn again (the window was exposed or resized).
    void invalidate() { whole_ = true; }

    bool needs_draw(Uint64 now_ms) const;
    // Draws what changed and hands it to the display.
    void draw(Uint64 now_ms);

    // The strip part under the window's dot x, y, with x, y made its own.
    // Nothing before the first draw has laid the window out.
    StripPart* part_at(int& x, int& y) const;

private:
    // Each part draws into its rectangle of the window's surface when that
    // holds 0x00RRGGBB, else into a surface of its own, as large as its
    // rectangle, which is copied onto the window's.
    void make_part_surfaces(const SDL_Surface* window_surface);
    StripCanvas part_canvas(SDL_Surface* window_surface, size_t part) const;

    SDL_Window* window_;
    ScreenView& screen_;
    const std::vector<StripPart*>& strip_;
    WindowLayout layout_;
    std::vector<SDL_Surface*> part_surfaces_;  // none where the parts draw onto the window's
    bool parts_on_window_ = false;
    // The parts whose canvas is new since their last draw.
    std::vector<bool> part_fresh_;
    // The window's surface as last drawn on: another one is new.
    const SDL_Surface* surface_ = nullptr;
    const void* surface_pixels_ = nullptr;
    std::vector<SDL_Rect> drawn_;
    int surface_w_ = 0, surface_h_ = 0;
    bool whole_ = true;
};

}  // namespace host
