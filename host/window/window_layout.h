#pragma once
// Where the window puts the PC's screen and, below it, the station strip.
#include <SDL2/SDL_rect.h>

#include <vector>

#include "host/window/strip_part.h"

namespace host {

struct WindowLayout {
    int factor = 1;               // the PC's screen enlarged this many times
    SDL_Rect screen{};            // 640 * factor by 480 * factor
    std::vector<SDL_Rect> parts;  // one for each part of the strip, in order
};

// The size of the screen and the strip under it at `factor`.
SDL_Point content_size(int factor, const std::vector<StripPart*>& strip);

// The largest whole factor at which the screen and the strip fit in
// `width` by `height` (at least 1: a window smaller than that shows the top
// left part), the whole centred.
WindowLayout lay_out(int width, int height, const std::vector<StripPart*>& strip);

}  // namespace host
