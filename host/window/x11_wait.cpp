#include "host/window/x11_wait.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace host {

std::unique_ptr<X11Wait> X11Wait::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    const int event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_fd < 0) return nullptr;
    return std::unique_ptr<X11Wait>(new X11Wait(info.info.x11.display, event_fd));
}

X11Wait::~X11Wait() { close(event_fd_); }

void X11Wait::wake() {
    const uint64_t one = 1;
    // A full counter cannot happen (it counts to 2^64 - 2); a failed write
    // leaves the window to its bounded wait.
    [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof one);
}

void X11Wait::wait(int timeout_ms) {
    // Requests still in Xlib's buffer (a new title) go out before the wait.
    // What the display has sent already (read along with a reply) does not
    // show on the connection: SDL takes that first, without waiting.
    XFlush(display_);
    if (XEventsQueued(display_, QueuedAlready) > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        pump(SDL_GetTicks64());
        return;
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {event_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    // A wake alone, or the end of a wait for the next picture, brings nothing
    // from the display: only news from it and a signal (SDL turns an
    // interrupt into its quit event) are pumped, and SDL's own chores
    // (keeping the screen saver off) at least every kChoresMs.
    const Uint64 now = SDL_GetTicks64();
    if (fds[0].revents != 0 || ready < 0 || now >= last_pump_ms_ + kChoresMs) pump(now);
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(event_fd_, &count, sizeof count);
    }
}

void X11Wait::pump(Uint64 now) {
    SDL_PumpEvents();
    last_pump_ms_ = now;
}

}  // namespace host
