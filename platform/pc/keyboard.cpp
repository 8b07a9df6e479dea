#include "platform/pc/keyboard.h"

namespace pc {

uint16_t Keyboard::pop() {
    uint16_t code = buffer_.front();
    buffer_.pop_front();
    taken_.push_back(code);
    return code;
}

bool Keyboard::push(uint16_t code) {
    if (full()) return false;
    buffer_.push_back(code);
    ++keys_stored_;
    return true;
}

void Keyboard::post(uint16_t code) {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(code);
    posted_any_.store(true, std::memory_order_release);
}

void Keyboard::drain_posted() {
    if (!posted_any_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(posted_mutex_);
    // A key that finds the buffer full is lost, as on the PC.
    for (uint16_t code : posted_) push(code);
    posted_.clear();
    posted_any_.store(false, std::memory_order_relaxed);
}

}  // namespace pc
