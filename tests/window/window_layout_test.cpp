// Where the window puts the PC's screen and the station strip below it.
#include "host/window/window_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A strip part of `per_scale` dots at each scale, plus `fixed` dots.
class Band : public host::StripPart {
public:
    Band(int per_scale, int fixed) : per_scale_(per_scale), fixed_(fixed) {}
    // The per-scale share grows with the factor and the fixed share does not, so the strip's
    // height has to be asked anew for each factor.
    int height(int scale) const override { return per_scale_ * scale + fixed_; }
    bool wants_redraw() const override { return false; }
    host::StripArea draw(const host::StripCanvas&) override { return {}; }

private:
    int per_scale_, fixed_;
};

// The expected rectangles are in window dots, and `parts` follows the order of `bands`, one
// rectangle for each, even one of height 0.
struct LayoutCase {
    const char* name;
    int width, height;
    std::vector<std::pair<int, int>> bands;  // per scale, fixed
    int factor;
    SDL_Rect screen;
    std::vector<SDL_Rect> parts;
};

// SDL_Rect is a plain C struct with no == of its own, so the four fields are compared.
bool same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST(HostWindowLayout, TheLargestWholeFactorAtWhichScreenAndStripFitCentred) {
    // With a {32, 0} band, factor 2 needs 960 + 64 = 1024 rows: a height of 1024 just fits, 1000
    // does not. At factor 1 the 512 rows leave 488 over, so the screen starts at 244 and the band
    // at 244 + 480 = 724.
    const LayoutCase cases[] = {
        {"no strip, exactly twice", 1280, 960, {}, 2, {0, 0, 1280, 960}, {}},
        {"no strip, letterboxed", 1400, 1000, {}, 2, {60, 20, 1280, 960}, {}},
        {"a strip that fits twice", 1280, 1024, {{32, 0}}, 2, {0, 0, 1280, 960}, {{0, 960, 1280, 64}}},
        {"a strip too high for twice", 1280, 1000, {{32, 0}}, 1, {320, 244, 640, 480}, {{320, 724, 640, 32}}},
        {"two parts in order", 640, 600, {{20, 0}, {0, 40}}, 1, {0, 30, 640, 480}, {{0, 510, 640, 20}, {0, 530, 640, 40}}},
        {"a hidden part takes no room", 640, 480, {{0, 0}}, 1, {0, 0, 640, 480}, {{0, 480, 640, 0}}},
        {"smaller than the screen: top left at factor 1", 300, 200, {{10, 0}}, 1, {0, 0, 640, 480}, {{0, 480, 640, 10}}},
    };
    for (const LayoutCase& c : cases) {
        // `strip` holds bare pointers into `owned`, which must outlive both layout calls; the
        // bands sit on the heap, so they stay put as the vector grows.
        std::vector<std::unique_ptr<Band>> owned;
        std::vector<host::StripPart*> strip;
        for (auto [per_scale, fixed] : c.bands) {
            owned.push_back(std::make_unique<Band>(per_scale, fixed));
            strip.push_back(owned.back().get());
        }
        const host::WindowLayout layout = host::lay_out(c.width, c.height, strip);
        EXPECT_EQ(layout.factor, c.factor) << c.name;
        EXPECT_TRUE(same(layout.screen, c.screen))
            << c.name << ": screen at " << layout.screen.x << "," << layout.screen.y << " " << layout.screen.w << "x"
            << layout.screen.h;
        // Fatal, because the loop below indexes `layout.parts` by the expected count.
        ASSERT_EQ(layout.parts.size(), c.parts.size()) << c.name;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const SDL_Rect& r = layout.parts[i];
            EXPECT_TRUE(same(r, c.parts[i])) << c.name << ": part " << i << " at " << r.x << "," << r.y << " " << r.w
                                             << "x" << r.h;
        }
        const SDL_Point size = host::content_size(c.factor, strip);
        EXPECT_EQ(size.x, 640 * c.factor) << c.name;
    }
}

}  // namespace
