#pragma once
// The window's wait for events on X11, woken without the X server.
//
// SDL's own wake-up for a thread waiting in SDL_WaitEventTimeout is an event
// sent through the X server (XSendEvent), and a receive screen that changes
// with every capture block wakes the window some thirty times a second.
// Here the window's thread waits in poll() on the display's connection and
// an eventfd of its own, so that a wake is one write() and the X server
// never hears of it. That saves about 0.16 % of a core on the receive
// screen, 0.09 % of it in the X server (scripts/bench-window-cpu against a
// build whose open() returns nullptr, ten interleaved pairs under Xvfb).
// This is the only file that reaches below SDL to the display.
#include <SDL2/SDL_video.h>

#include <memory>

struct _XDisplay;  // Xlib's Display

namespace host {

class X11Wait {
public:
    // A wait for this window, or nullptr when it is not on X11 (then SDL's
    // own wait and wake-up do).
    static std::unique_ptr<X11Wait> open(SDL_Window* window);
    ~X11Wait();
    X11Wait(const X11Wait&) = delete;
    X11Wait& operator=(const X11Wait&) = delete;

    // Any thread: ends the wait, or the next one.
    void wake();
    // The window's thread: waits up to `timeout_ms` for something from the
    // display or a wake, pumps what came into SDL's queue and clears the wake.
    // SDL's queue must be empty when it is called: events that Xlib has
    // read already do not show on the connection.
    void wait(int timeout_ms);

private:
    // SDL's events are pumped at least this often, whatever the display sends.
    static constexpr Uint64 kChoresMs = 1000;

    X11Wait(::_XDisplay* display, int event_fd) : display_(display), event_fd_(event_fd) {}
    void pump(Uint64 now);
    ::_XDisplay* const display_;
    const int event_fd_;
    Uint64 last_pump_ms_ = 0;
};

}  // namespace host
