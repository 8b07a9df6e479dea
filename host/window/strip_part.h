#pragma once
// A part of the station strip, the band below the PC's screen in the window
// (a waterfall, the tape's latest lines). The window lays the parts out top
// to bottom, each as wide as the PC's screen is shown and as high as it
// asks, draws them when they want it, and hands them the mouse inside their
// rectangle. No key goes to a part: the keyboard is the PC's.
#include <SDL2/SDL_events.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace host {

// A part's rectangle of the window as dots of 0x00RRGGBB, `pitch` dots from
// one row to the next. It keeps what was drawn into it until the window
// changes size; then it comes black, at the new size, and `fresh` says so
// for one draw.
struct StripCanvas {
    uint32_t* dots = nullptr;
    int width = 0, height = 0, pitch = 0;
    bool fresh = false;
    uint32_t* row(int y) const { return dots + size_t(y) * size_t(pitch); }
};

// The part of a canvas that a draw changed, counted from its top left.
struct StripArea {
    int x = 0, y = 0, width = 0, height = 0;
};

class StripPart {
public:
    virtual ~StripPart() = default;

    // The window's thread, all of them.
    // The part's height in dots when the PC's screen is enlarged `scale`
    // times (and so 640 * scale dots wide); 0 hides it.
    virtual int height(int scale) const = 0;
    // Whether draw has something new to show.
    virtual bool wants_redraw() const = 0;
    // Draws what is new and returns where: only that goes to the display.
    virtual StripArea draw(const StripCanvas& canvas) = 0;
    // A mouse event (button, motion or wheel) at x, y inside the part's
    // rectangle, counted from its top left corner.
    virtual void mouse(const SDL_Event& event, int x, int y) {
        (void)event, (void)x, (void)y;
    }

    // The window, while the part is shown: how wake_window reaches it;
    // nullptr when the window closes.
    void connect(std::function<void()> wake) {
        std::lock_guard lock(wake_mutex_);
        wake_ = std::move(wake);
    }

protected:
    // Any thread, cheap enough to call for every change: the window asks
    // wants_redraw at its next display frame.
    void wake_window() {
        std::lock_guard lock(wake_mutex_);
        if (wake_) wake_();
    }

private:
    std::mutex wake_mutex_;
    std::function<void()> wake_;
};

}  // namespace host
