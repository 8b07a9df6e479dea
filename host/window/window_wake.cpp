#include "host/window/window_wake.h"

#include "host/host_error.h"

namespace host {

WindowWake::WindowWake(SDL_Window* window) : type_(SDL_RegisterEvents(1)), x11_(X11Wait::open(window)) {
    if (type_ == Uint32(-1)) throw HostError("the window cannot register its events");
}

void WindowWake::raise(Reason reason) {
    const uint32_t before = pending_.fetch_or(reason, std::memory_order_acq_rel);
    constexpr uint32_t kCanWait = kFrameReasons | kPaced;
    if ((before & ~kCanWait) != 0 || (before & reason) != 0) return;
    if ((reason & kCanWait) != 0 && before != 0) return;
    if (x11_) {
        x11_->wake();
        return;
    }
    SDL_Event event{};
    event.type = type_;
    // A full queue drops the event; the window's wait is bounded and sees
    // the reason the next time it looks.
    SDL_PushEvent(&event);
}

void WindowWake::wait(int timeout_ms, const std::function<void(const SDL_Event&)>& handle) {
    SDL_Event e;
    if (x11_) {
        x11_->wait(timeout_ms);
    } else if (SDL_WaitEventTimeout(&e, timeout_ms)) {
        if (e.type != type_) handle(e);
    }
    // What else SDL's queue holds, without asking the display again.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        if (e.type != type_) handle(e);
}

}  // namespace host
