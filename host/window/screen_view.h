#pragma once
// The PC's screen in the window: the picture as the machine publishes it,
// with the text cursor blinking over it, drawn into the window's surface
// enlarged by a whole factor. Only the dots that a take brought are drawn
// again, and the cursor's cell when it blinks or moves.
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_stdinc.h>
#include <SDL2/SDL_surface.h>

#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "platform/pc/publication.h"

namespace host {

class ScreenView {
public:
    // The text cursor shows for half a second, then hides for half a second.
    static constexpr Uint64 kBlinkMs = 500;

    explicit ScreenView(pc::Publication& publication);
    ~ScreenView();
    ScreenView(const ScreenView&) = delete;
    ScreenView& operator=(const ScreenView&) = delete;

    // Takes the newest published screen, if there is one; its rows wait for
    // draw. `now_ms` in SDL ticks, as below.
    bool take(Uint64 now_ms);

    // Whether draw has something to do now (new rows, or the cursor blinks).
    bool needs_draw(Uint64 now_ms) const;
    // When the cursor next blinks; 0 when there is none (graphics mode, or
    // a cursor off the screen).
    Uint64 next_blink_ms(Uint64 now_ms) const;

    // Draws onto `surface` at `area` (the screen enlarged `area.w / 640`
    // times) what changed since the last draw, or everything when `whole`;
    // adds the rectangles of the surface it drew to `drawn`.
    void draw(SDL_Surface* surface, const SDL_Rect& area, bool whole, Uint64 now_ms, std::vector<SDL_Rect>& drawn);

    // The picture as last taken, without the cursor.
    const pc::ScreenPicture& picture() const { return picture_; }

private:
    struct Cursor {
        bool shown = false;
        int column = -1, row = -1;
        uint32_t rgb = 0;
        bool operator==(const Cursor&) const = default;
    };
    // Whether the picture has a cursor to blink.
    bool has_cursor() const;
    // The cursor as it should look at `now_ms`.
    Cursor cursor_at(Uint64 now_ms) const;
    // The picture's dots [x0, x1) of rows [y0, y1), enlarged, onto the
    // surface; the surface's rectangle that they cover.
    SDL_Rect copy(SDL_Surface* surface, const SDL_Rect& area, int x0, int y0, int x1, int y1);
    // The screen's rectangle that the cursor covers: scan lines 14 and 15
    // of its cell, as the BIOS's cursor.
    static SDL_Rect cursor_cell(const Cursor& cursor);

    pc::Publication& publication_;
    pc::ScreenPicture picture_;
    SDL_Surface* source_;  // picture_'s dots as SDL sees them
    std::vector<uint32_t> line_;  // one row enlarged
    // The rows taken but not yet drawn, each from left to right.
    std::bitset<pc::ScreenPicture::kHeight> undrawn_;
    std::array<int16_t, pc::ScreenPicture::kHeight> undrawn_left_{}, undrawn_right_{};
    Cursor drawn_cursor_;
    Uint64 blink_start_ms_ = 0;
};

}  // namespace host
