/*
 * Tracks which paragraphs of the arena are taken in one map from start segment to length, and
 * works out the gaps between blocks on demand. A successful allocate adds an entry and release
 * erases it; neither touches the stored bytes. The searches walk the map in segment order with a
 * cursor that marks the end of the space covered so far.
 */
#include "platform/pc/memory.h"

namespace pc {

Memory::Memory(Faults& faults) : faults_(faults), bytes_(kBytes, 0) {}

bool Memory::range_free(uint32_t first, uint32_t paragraphs) const {
    uint32_t end = first + paragraphs;
    if (first < kArenaFirstSegment || end > kArenaEndSegment) return false;
    // Half-open ranges overlap when each starts before the other ends, so a block ending at 0x2000
    // leaves 0x2000 free.
    for (auto [seg, len] : blocks_)
        if (first < seg + len && seg < end) return false;
    return true;
}

uint32_t Memory::largest_free_block() const {
    uint32_t largest = 0, cursor = kArenaFirstSegment;
    for (auto [seg, len] : blocks_) {
        if (seg > cursor && seg - cursor > largest) largest = seg - cursor;
        if (seg + len > cursor) cursor = seg + len;
    }
    if (kArenaEndSegment > cursor && kArenaEndSegment - cursor > largest)
        largest = kArenaEndSegment - cursor;
    return largest;
}

std::optional<uint16_t> Memory::allocate(uint32_t paragraphs, uint32_t* largest_free) {
    auto fail = [&]() -> std::optional<uint16_t> {
        if (largest_free) *largest_free = largest_free_block();
        return std::nullopt;
    };
    if (paragraphs == 0) return fail();
    if (faults_.failing_allocations > 0) {
        --faults_.failing_allocations;
        return fail();
    }
    if (place_next_) {
        uint16_t seg = *place_next_;
        // Cleared before the range check, so a placement that fails is used up too.
        place_next_.reset();
        if (!range_free(seg, paragraphs)) return fail();
        blocks_[seg] = paragraphs;
        return seg;
    }
    // First fit from the bottom of the arena, as DOS does by default.
    uint32_t cursor = kArenaFirstSegment;
    for (auto [seg, len] : blocks_) {
        if (seg >= cursor + paragraphs) break;
        if (seg + len > cursor) cursor = seg + len;
    }
    if (cursor + paragraphs > kArenaEndSegment) return fail();
    blocks_[uint16_t(cursor)] = paragraphs;
    return uint16_t(cursor);
}

bool Memory::release(uint16_t segment) { return blocks_.erase(segment) != 0; }

}  // namespace pc
