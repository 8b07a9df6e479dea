/*
 * Places the PC's screen and the strip parts in a window: lay_out takes a factor from the width,
 * lowers it until content_size fits the height, then stacks the rectangles downward.
 */
#include "host/window/window_layout.h"

#include <algorithm>

#include "platform/pc/vga.h"

namespace host {

SDL_Point content_size(int factor, const std::vector<StripPart*>& strip) {
    SDL_Point size{pc::Vga::kWidth * factor, pc::Vga::kHeight * factor};
    for (const StripPart* part : strip) size.y += std::max(0, part->height(factor));
    return size;
}

WindowLayout lay_out(int width, int height, const std::vector<StripPart*>& strip) {
    WindowLayout layout;
    layout.factor = std::max(1, width / pc::Vga::kWidth);
    // Heights are asked again at each factor. At 1920 by 1000 without a strip, factor 3 needs 1440
    // rows, so 2 is taken.
    SDL_Point size = content_size(layout.factor, strip);
    while (layout.factor > 1 && size.y > height) size = content_size(--layout.factor, strip);
    const int left = std::max(0, (width - size.x) / 2);
    int top = std::max(0, (height - size.y) / 2);
    layout.screen = {left, top, pc::Vga::kWidth * layout.factor, pc::Vga::kHeight * layout.factor};
    top += layout.screen.h;
    for (const StripPart* part : strip) {
        const int h = std::max(0, part->height(layout.factor));
        layout.parts.push_back({left, top, size.x, h});
        top += h;
    }
    return layout;
}

}  // namespace host
