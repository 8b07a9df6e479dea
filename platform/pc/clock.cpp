#include "platform/pc/clock.h"

namespace pc {

void RealTimeClock::wait_until(Nanos until) {
    // A wait with nothing scheduled still ends now and then, so that a
    // power-off or a host event that forgot to wake us is seen.
    constexpr Nanos kLongestSleep = 100 * kNanosPerMs;
    Nanos t = now();
    if (until <= t) return;
    Nanos span = std::min(until - t, kLongestSleep);
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::nanoseconds(span), [this] { return woken_; });
    woken_ = false;
}

void RealTimeClock::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_one();
}

}  // namespace pc
