#pragma once
// The machine's hand-over copy of the screen. On the program's thread, at a
// checkpoint, at most once per interval of the PC's time and only when the
// VGA changed, the whole VGA state is copied and handed over under a short
// lock. The window takes the newest copy from any thread and draws from it
// without holding the lock.
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/pc/machine.h"

namespace host {

class ScreenHandover : public pc::MachineHook {
public:
    static constexpr pc::Nanos kInterval = 16 * pc::kNanosPerMs;

    explicit ScreenHandover(pc::Nanos interval = kInterval) : interval_(interval) {}

    // Program thread.
    void at_checkpoint(pc::Machine& machine) override;
    pc::Nanos next_event() const override;

    // Called on the program's thread after each new copy (the window wakes
    // its event loop with it). Set before the program starts.
    std::function<void()> on_new_copy;

    // Any thread: when a copy newer than `*serial` is there, swaps it into
    // `vga`, updates `*serial` and returns true. The VGA given back in
    // exchange is reused for later copies.
    bool take(pc::Vga& vga, uint64_t* serial);

    // How many copies were handed over so far.
    uint64_t serial() const { return serial_.load(std::memory_order_acquire); }

private:
    const pc::Nanos interval_;
    // Program thread only.
    pc::Vga scratch_;
    uint64_t copied_generation_ = ~uint64_t(0);
    pc::Nanos next_copy_at_ = 0;
    pc::Nanos pending_since_ = pc::kNever;  // a change seen but not yet handed over
    // Shared, under the lock.
    std::mutex mutex_;
    pc::Vga slot_;
    std::atomic<uint64_t> serial_{0};
};

}  // namespace host
