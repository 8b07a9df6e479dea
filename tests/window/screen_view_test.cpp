// The PC's screen as the window draws it, into a surface of the test's own:
// the published picture enlarged, only the dots that changed drawn again,
// and the text cursor blinked over it.
#include "host/window/screen_view.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/pc/machine.h"

namespace {

using pc::Vga;

constexpr int kFactor = 2;
// The screen sits in the surface with a margin, which nothing may touch.
constexpr SDL_Rect kArea{8, 4, Vga::kWidth * kFactor, Vga::kHeight * kFactor};
constexpr uint32_t kMargin = 0x123456;

pc::MachineConfig no_card() {
    pc::MachineConfig c;
    c.sound_card = false;
    return c;
}

struct Drawn {
    pc::Machine machine{no_card()};
    host::ScreenView view{machine.publication()};
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kArea.w + 16, kArea.h + 8, 32, SDL_PIXELFORMAT_RGB888);
    std::vector<SDL_Rect> rects;

    Drawn() {
        machine.publication().want_screen(true);
        SDL_FillRect(surface, nullptr, kMargin);
    }
    ~Drawn() { SDL_FreeSurface(surface); }

    // The PC's time goes on to `t`, the machine publishes, the window takes
    // and draws at `now_ms`.
    void frame(pc::Nanos t, Uint64 now_ms, bool whole = false) {
        static_cast<pc::SimulatedClock&>(machine.clock()).set(t);
        machine.checkpoint();
        view.take(now_ms);
        rects.clear();
        view.draw(surface, kArea, whole, now_ms, rects);
    }

    uint32_t at(int x, int y) const {
        return static_cast<const uint32_t*>(surface->pixels)[size_t(y) * surface->pitch / 4 + size_t(x)] & 0xFFFFFF;
    }

    // How many dots of the surface differ from `picture` enlarged in the
    // area and from the margin outside it.
    size_t differences(const std::vector<uint32_t>& picture) const {
        size_t n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const bool inside = x >= kArea.x && x < kArea.x + kArea.w && y >= kArea.y && y < kArea.y + kArea.h;
                const uint32_t want =
                    inside ? picture[size_t((y - kArea.y) / kFactor) * Vga::kWidth + size_t((x - kArea.x) / kFactor)]
                           : kMargin;
                n += at(x, y) != want;
            }
        return n;
    }

    std::vector<uint32_t> expected(bool with_cursor = false) const {
        std::vector<uint32_t> out;
        machine.vga.render(out, with_cursor);
        return out;
    }
};

// The surface's rectangle of the screen's dots [x0, x1) x [y0, y1).
SDL_Rect enlarged(int x0, int y0, int x1, int y1) {
    return {kArea.x + x0 * kFactor, kArea.y + y0 * kFactor, (x1 - x0) * kFactor, (y1 - y0) * kFactor};
}

::testing::AssertionResult rects_are(const std::vector<SDL_Rect>& got, const std::vector<SDL_Rect>& want) {
    auto text = [](const std::vector<SDL_Rect>& rs) {
        std::string s;
        for (const SDL_Rect& r : rs)
            s += "{" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                 std::to_string(r.h) + "} ";
        return s;
    };
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i].x == want[i].x && got[i].y == want[i].y && got[i].w == want[i].w && got[i].h == want[i].h;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drew " << text(got) << "instead of " << text(want);
}

TEST(HostScreenView, GraphicsComeEnlargedAndOnlyTheDotsThatChangedAreDrawnAgain) {
    Drawn d;
    Vga& vga = d.machine.vga;
    vga.set_mode(Vga::Mode::graphics640x480);
    for (int y = 0; y < Vga::kHeight; ++y)
        for (int x = 0; x < Vga::kWidth; ++x) vga.set_pixel(x, y, uint8_t((x / 40 + y / 120) % 16));
    d.frame(0, 0);
    EXPECT_EQ(d.differences(d.expected()), 0u);
    EXPECT_TRUE(rects_are(d.rects, {enlarged(0, 0, Vga::kWidth, Vga::kHeight)}));
    EXPECT_FALSE(d.view.needs_draw(1000)) << "graphics mode has no cursor to blink";

    // A short stroke down rows 200-203 and a dot far off in row 400: one
    // band as wide as the stroke, one dot.
    for (int y = 200; y < 204; ++y) vga.set_pixel(100 + (y - 200), y, 15);
    vga.set_pixel(639, 400, 4);
    d.frame(pc::ms(20), 20);
    EXPECT_EQ(d.differences(d.expected()), 0u);
    EXPECT_TRUE(rects_are(d.rects, {enlarged(100, 200, 104, 204), enlarged(639, 400, 640, 401)}));

    // Rewriting dots with their own colours draws nothing.
    for (int x = 0; x < 40; ++x) vga.set_pixel(x, 10, vga.pixel(x, 10));
    d.frame(pc::ms(40), 40);
    EXPECT_TRUE(rects_are(d.rects, {}));

    // A colour register: every dot of that colour, all rows.
    vga.set_dac(0, 20, 40, 60);
    d.frame(pc::ms(60), 60);
    EXPECT_EQ(d.differences(d.expected()), 0u);

    // Drawn whole (an exposed window) it is the same picture.
    SDL_FillRect(d.surface, &kArea, 0);
    d.rects.clear();
    d.view.draw(d.surface, kArea, true, 80, d.rects);
    EXPECT_EQ(d.differences(d.expected()), 0u);
}

TEST(HostScreenView, TheTextCursorBlinksInItsCellsForegroundAndAMovedOneShowsAtOnce) {
    Drawn d;
    Vga& vga = d.machine.vga;
    for (int c = 0; c < 20; ++c) vga.put(c, 5, {uint8_t('A' + c), 0x1E});
    vga.set_cursor(3, 5);
    d.frame(0, 0);
    EXPECT_EQ(d.differences(d.expected(true)), 0u) << "shown at first";

    const SDL_Rect cell = enlarged(24, Vga::kTextTop + 5 * 16 + 14, 32, Vga::kTextTop + 5 * 16 + 16);
    EXPECT_FALSE(d.view.needs_draw(499));
    EXPECT_TRUE(d.view.needs_draw(500));
    EXPECT_EQ(d.view.next_blink_ms(100), 500u);
    d.rects.clear();
    d.view.draw(d.surface, kArea, false, 500, d.rects);
    EXPECT_EQ(d.differences(d.expected(false)), 0u) << "hidden for the next half second";
    EXPECT_TRUE(rects_are(d.rects, {cell}));
    d.rects.clear();
    d.view.draw(d.surface, kArea, false, 1000, d.rects);
    EXPECT_EQ(d.differences(d.expected(true)), 0u) << "and back";
    EXPECT_TRUE(rects_are(d.rects, {cell}));

    // Moved while hidden, it shows at once at its new cell; the old one is
    // the picture again.
    d.rects.clear();
    d.view.draw(d.surface, kArea, false, 1500, d.rects);
    vga.set_cursor(10, 5);
    d.frame(pc::ms(1700), 1700);
    EXPECT_EQ(d.differences(d.expected(true)), 0u);
    EXPECT_EQ(d.view.next_blink_ms(1700), 2200u);

    // A cursor off the screen (the BIOS's way to hide it) is not drawn.
    vga.set_cursor(0, 25);
    d.frame(pc::ms(1800), 1800);
    EXPECT_EQ(d.differences(d.expected(false)), 0u);
    EXPECT_EQ(d.view.next_blink_ms(1800), 0u);
}

}  // namespace
