#pragma once
// How other threads wake the window's thread from its wait for events: an
// event of the window's own in SDL's queue, and at most one of them until
// the window has taken the reasons for it, so that a program that publishes
// many screens before the window looks costs the window one wake-up.
#include <SDL2/SDL_events.h>

#include <atomic>
#include <cstdint>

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
    };

    // Registers the event with SDL; throws HostError when SDL has no event
    // numbers left.
    WindowWake();
    WindowWake(const WindowWake&) = delete;
    WindowWake& operator=(const WindowWake&) = delete;

    // Any thread, never blocks for long: adds the reason, and pushes the
    // event when no reason was pending.
    void raise(Reason reason);

    // The window's thread.
    bool is_wake(const SDL_Event& event) const { return event.type == type_; }
    uint32_t pending() const { return pending_.load(std::memory_order_acquire); }
    // Clears the pending reasons but those in `keep` and returns all that
    // were pending. While a kept reason is pending no raise pushes an event:
    // the window looks by itself then (at its next display frame).
    uint32_t take(uint32_t keep = 0) { return pending_.fetch_and(keep, std::memory_order_acq_rel); }

private:
    Uint32 type_;
    std::atomic<uint32_t> pending_{0};
};

}  // namespace host
