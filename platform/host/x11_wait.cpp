#include "platform/host/x11_wait.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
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
    return std::unique_ptr<X11Wait>(new X11Wait(ConnectionNumber(info.info.x11.display), event_fd));
}

X11Wait::~X11Wait() { close(event_fd_); }

void X11Wait::wake() {
    const uint64_t one = 1;
    // A full counter cannot happen (it counts to 2^64 - 2); a failed write
    // leaves the window to its bounded wait.
    [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof one);
}

void X11Wait::wait(int timeout_ms) {
    // What the display has sent already (read along with a reply) does not
    // show on the connection: SDL takes that first.
    SDL_PumpEvents();
    if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        pollfd fds[2] = {{display_fd_, POLLIN, 0}, {event_fd_, POLLIN, 0}};
        poll(fds, 2, timeout_ms);
        SDL_PumpEvents();
    }
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(event_fd_, &count, sizeof count);
}

}  // namespace host
