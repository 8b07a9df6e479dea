#include "platform/host/window_wake.h"

#include "platform/host/options.h"

namespace host {

WindowWake::WindowWake() : type_(SDL_RegisterEvents(1)) {
    if (type_ == Uint32(-1)) throw HostError("the window cannot register its events");
}

void WindowWake::raise(Reason reason) {
    if (pending_.fetch_or(reason, std::memory_order_acq_rel) != 0) return;
    SDL_Event event{};
    event.type = type_;
    // A full queue drops the event; the window's wait is bounded and sees
    // the reason the next time it looks.
    SDL_PushEvent(&event);
}

}  // namespace host
