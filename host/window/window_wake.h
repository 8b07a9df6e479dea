#pragma once
// How other threads wake the window's thread from its wait for events, at
// most once until the window has taken the reasons for it, so that a
// program that publishes many screens before the window looks costs the
// window one wake-up. On X11 the wake-up passes by the X server (X11Wait);
// elsewhere it is an event of the window's own in SDL's queue.
#include <SDL2/SDL_events.h>
#include <SDL2/SDL_video.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/window/x11_wait.h"

namespace host {

class WindowWake {
public:
    // Why the window should look.
    enum Reason : uint32_t {
        kScreen = 1u << 0,        // the machine published a screen
        kStrip = 1u << 1,         // a part of the station strip has something new
        kSpeaker = 1u << 2,       // the speaker was switched
        kTitle = 1u << 3,         // the title's suffix changed
        kProgramEnded = 1u << 4,
        // Not a reason but a promise: the window looks by itself at its next
        // picture's time, so that screens and strip news raised before then
        // need not wake it.
        kPaced = 1u << 5,
    };
    // The reasons that can wait for the window's next picture.
    static constexpr uint32_t kFrameReasons = kScreen | kStrip;

    // For the window (nullptr: SDL's queue alone). Throws HostError when
    // SDL has no event numbers left.
    explicit WindowWake(SDL_Window* window);
    WindowWake(const WindowWake&) = delete;
    WindowWake& operator=(const WindowWake&) = delete;

    // Any thread, never blocks for long: adds the reason, and wakes the
    // window unless it is awake for another reason already, or the reason is
    // one of kFrameReasons and the window looks at its next picture anyway.
    void raise(Reason reason);

    // The window's thread.
    // Waits up to `timeout_ms` for events or a wake, then hands every event
    // that came to `handle`.
    void wait(int timeout_ms, const std::function<void(const SDL_Event&)>& handle);
    uint32_t pending() const { return pending_.load(std::memory_order_acquire); }
    // Clears the pending reasons but those in `keep` and returns all that
    // were pending. While a kept reason is pending no raise wakes the
    // window: it looks by itself then (at its next display frame).
    uint32_t take(uint32_t keep = 0) { return pending_.fetch_and(keep, std::memory_order_acq_rel); }
    // Until the next take, screens and strip news do not wake the window.
    void pace() { pending_.fetch_or(kPaced, std::memory_order_acq_rel); }

private:
    const Uint32 type_;
    const std::unique_ptr<X11Wait> x11_;
    std::atomic<uint32_t> pending_{0};
};

}  // namespace host
