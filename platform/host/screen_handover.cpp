#include "platform/host/screen_handover.h"

#include <utility>

namespace host {

void ScreenHandover::at_checkpoint(pc::Machine& machine) {
    uint64_t generation = machine.vga.generation();
    if (generation == copied_generation_) return;
    pc::Nanos now = machine.now();
    if (now < next_copy_at_) {
        // Too soon after the last copy; next_event brings the idle call back
        // here in time, so the last change before a long wait is not lost.
        pending_since_ = std::min(pending_since_, now);
        return;
    }
    // The copy is made outside the lock; only the exchange is inside.
    scratch_ = machine.vga;
    copied_generation_ = generation;
    next_copy_at_ = now + interval_;
    pending_since_ = pc::kNever;
    {
        std::lock_guard lock(mutex_);
        std::swap(scratch_, slot_);
        serial_.fetch_add(1, std::memory_order_release);
    }
    if (on_new_copy) on_new_copy();
}

pc::Nanos ScreenHandover::next_event() const {
    return pending_since_ == pc::kNever ? pc::kNever : next_copy_at_;
}

bool ScreenHandover::take(pc::Vga& vga, uint64_t* serial) {
    if (serial_.load(std::memory_order_acquire) == *serial) return false;
    std::lock_guard lock(mutex_);
    std::swap(vga, slot_);
    *serial = serial_.load(std::memory_order_relaxed);
    return true;
}

}  // namespace host
