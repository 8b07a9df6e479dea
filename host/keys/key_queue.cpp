/*
 * Passes key codes in order from the host's thread to the program's, through a locked deque and an
 * atomic count of its size.
 */
#include "host/keys/key_queue.h"

namespace host {

void KeyQueue::post(pc::Machine& machine, const std::vector<uint16_t>& codes) {
    if (codes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        held_.insert(held_.end(), codes.begin(), codes.end());
        count_.store(held_.size(), std::memory_order_release);
    }
    // Told only after the lock is released, so the woken program finds the keys and a free mutex.
    machine.hook_input_changed();
    machine.clock().wake();
}

void KeyQueue::clear() {
    std::lock_guard lock(mutex_);
    held_.clear();
    count_.store(0, std::memory_order_release);
}

void KeyQueue::at_checkpoint(pc::Machine& machine) {
    if (count_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard lock(mutex_);
    while (!held_.empty() && machine.type_key(held_.front())) held_.pop_front();
    count_.store(held_.size(), std::memory_order_release);
}

}  // namespace host
