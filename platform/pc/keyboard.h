#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pc/change_count.h"

namespace pc {

// The BIOS keyboard buffer at 0040:001E: 16 words of which one stays empty,
// so it holds 15 key codes (scan code high, character low).
class Keyboard {
public:
    static constexpr int kCapacity = 15;

    bool has_key() const { return !buffer_.empty(); }
    bool full() const { return int(buffer_.size()) >= kCapacity; }
    uint16_t peek() const { return buffer_.front(); }
    uint16_t pop();
    // As the keyboard interrupt stores a key: false (key dropped) when full.
    bool push(uint16_t code);

    // Counts the keys stored so far, so that a wait can tell that one came.
    uint64_t keys_stored() const { return keys_stored_; }

    // Every code the program took out of the buffer, for tests.
    const std::vector<uint16_t>& taken() const { return taken_; }

    // Bumped at every key stored or taken (the machine's; none by default).
    void count_changes_in(ChangeCount* changes) { changes_ = changes; }

private:
    std::deque<uint16_t> buffer_;
    std::vector<uint16_t> taken_;
    uint64_t keys_stored_ = 0;
    ChangeCount* changes_ = nullptr;
};

}  // namespace pc
