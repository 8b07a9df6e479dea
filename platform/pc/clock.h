#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/pc/change_count.h"
#include "platform/pc/time.h"

namespace pc {

// Where "now" comes from. The machine reads it at every checkpoint and waits
// on it in the idle call.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Nanos now() = 0;
    // Let time pass until `until`, or less when woken. A simulated clock
    // jumps straight there.
    virtual void wait_until(Nanos until) = 0;
    // From any thread: something changed (a key, a FIFO); end a wait early.
    virtual void wake() {}
    virtual bool simulated() const { return false; }
};

// Virtual time that moves only when the program waits, straight to the next
// event: deterministic and as fast as the host allows.
class SimulatedClock : public Clock {
public:
    Nanos now() override { return now_; }
    void wait_until(Nanos until) override {
        if (until > now_ && until != kNever) set(until);
    }
    bool simulated() const override { return true; }
    void set(Nanos t) {
        now_ = t;
        if (changes_) changes_->bump();
    }
    // Bumped whenever the time moves (the machine's; none by default).
    void count_changes_in(ChangeCount* changes) { changes_ = changes; }

private:
    Nanos now_ = 0;
    ChangeCount* changes_ = nullptr;
};

// Wall time since power-on; waits sleep, so a waiting program uses no CPU.
class RealTimeClock : public Clock {
public:
    RealTimeClock() : start_(std::chrono::steady_clock::now()) {}
    Nanos now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
            .count();
    }
    void wait_until(Nanos until) override;
    void wake() override;

private:
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

}  // namespace pc
