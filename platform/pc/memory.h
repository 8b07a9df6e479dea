#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/pc/faults.h"

namespace pc {

// 1 MiB of conventional memory, addressed as segment:offset with the
// physical address segment x 16 + offset, and a DOS-style allocator that
// hands out whole paragraphs (16 bytes) of the free arena.
class Memory {
public:
    static constexpr uint32_t kBytes = 1u << 20;
    static constexpr uint32_t kParagraphBytes = 16;
    // The free arena: what DOS leaves above the program and below the video
    // memory at segment 0xA000.
    static constexpr uint16_t kArenaFirstSegment = 0x1000;
    static constexpr uint16_t kArenaEndSegment = 0xA000;

    // Allocations fail while faults.failing_allocations counts down.
    explicit Memory(Faults& faults);

    static constexpr uint32_t physical(uint16_t segment, uint16_t offset) {
        return (uint32_t(segment) << 4) + offset;
    }

    uint8_t* at(uint32_t physical_address) { return &bytes_[physical_address & (kBytes - 1)]; }
    uint8_t* at(uint16_t segment, uint16_t offset) { return at(physical(segment, offset)); }
    uint8_t read8(uint32_t a) const { return bytes_[a & (kBytes - 1)]; }
    void write8(uint32_t a, uint8_t v) { bytes_[a & (kBytes - 1)] = v; }
    uint16_t read16(uint32_t a) const { return uint16_t(read8(a) | (read8(a + 1) << 8)); }
    void write16(uint32_t a, uint16_t v) { write8(a, uint8_t(v)); write8(a + 1, uint8_t(v >> 8)); }

    // DOS allocate: on success the block's segment; on failure nothing and
    // `largest_free` (if given) gets the largest block that could be had.
    std::optional<uint16_t> allocate(uint32_t paragraphs, uint32_t* largest_free = nullptr);
    // DOS free: false when no block starts at that segment.
    bool release(uint16_t segment);

    // Test control: the next allocation lands at this segment (and fails if
    // that range is not free).
    void place_next_at(uint16_t segment) { place_next_ = segment; }

    int blocks_held() const { return int(blocks_.size()); }
    bool holds_block_at(uint16_t segment) const { return blocks_.count(segment) != 0; }

private:
    bool range_free(uint32_t first, uint32_t paragraphs) const;
    uint32_t largest_free_block() const;

    Faults& faults_;
    std::vector<uint8_t> bytes_;
    std::map<uint16_t, uint32_t> blocks_;  // segment -> paragraphs
    std::optional<uint16_t> place_next_;
};

}  // namespace pc
