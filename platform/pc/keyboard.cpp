/*
 * Queues key codes in order of arrival, counting those stored and logging those taken; pop needs a
 * non-empty buffer.
 */
#include "platform/pc/keyboard.h"

namespace pc {

uint16_t Keyboard::pop() {
    uint16_t code = buffer_.front();
    buffer_.pop_front();
    taken_.push_back(code);
    if (changes_) changes_->bump();
    return code;
}

bool Keyboard::push(uint16_t code) {
    if (full()) return false;
    buffer_.push_back(code);
    ++keys_stored_;
    if (changes_) changes_->bump();
    return true;
}

}  // namespace pc
