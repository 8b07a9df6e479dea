/*
 * Port accesses set up the channels of two controllers, and a device's data is then copied to or
 * from memory as far as that setup allows. A device raises its line with set_request, which moves
 * nothing by itself; transfer copies, asking ready_units before each run whether the channel may
 * go on. Addresses and counts pass in two halves, low byte first once the flip-flop is cleared,
 * and a lone access leaves the halves swapped for every channel of that chip.
 */
#include "platform/pc/dma.h"

#include <algorithm>
#include <cstring>

namespace pc {

uint8_t Dma8237::read(int reg) {
    if (reg < 8) {
        // Even registers are addresses, odd ones counts: register 5 is the count of channel 2.
        const Channel& c = channel[reg >> 1];
        uint16_t v = (reg & 1) ? c.current_count : c.current_address;
        uint8_t byte = flip_flop ? uint8_t(v >> 8) : uint8_t(v);
        flip_flop = !flip_flop;
        return byte;
    }
    switch (reg) {
    case kStatusCommand: {
        // Terminal count on channel 1 with a request on channel 3 reads as 0x82.
        uint8_t v = uint8_t((status_tc & 0x0F) | (((device_request | soft_request) & 0x0F) << 4));
        status_tc = 0;  // reading the status clears the TC bits
        return v;
    }
    case kTemporaryMasterClear:
        return temporary;
    case kAllMasks:
        return uint8_t(0xF0 | mask);
    default:
        return 0xFF;  // write-only registers
    }
}

void Dma8237::write(int reg, uint8_t value) {
    if (reg < 8) {
        Channel& c = channel[reg >> 1];
        uint16_t& base = (reg & 1) ? c.base_count : c.base_address;
        uint16_t& current = (reg & 1) ? c.current_count : c.current_address;
        // Each half goes through the base into the current register, so writing 0x78, then 0x56
        // over 0x1234 gives 0x1278, then 0x5678 in both.
        base = flip_flop ? uint16_t((base & 0x00FF) | (value << 8)) : uint16_t((base & 0xFF00) | value);
        current = base;
        flip_flop = !flip_flop;
        return;
    }
    // Bits 1-0 pick the channel and bit 2 the new state: 0x05 to kSingleMask masks channel 1, 0x01
    // unmasks it.
    uint8_t bit = uint8_t(1 << (value & 3));
    switch (reg) {
    case kStatusCommand:
        command = value;
        return;
    case kRequest:
        soft_request = (value & 0x04) ? uint8_t(soft_request | bit) : uint8_t(soft_request & ~bit);
        return;
    case kSingleMask:
        mask = (value & 0x04) ? uint8_t(mask | bit) : uint8_t(mask & ~bit);
        return;
    case kMode:
        channel[value & 3].mode = uint8_t(value & 0xFC);
        return;
    case kClearFlipFlop:
        flip_flop = false;
        return;
    case kTemporaryMasterClear:
        master_clear();
        return;
    case kClearMasks:
        mask = 0;
        return;
    case kAllMasks:
        mask = uint8_t(value & 0x0F);
        return;
    default:
        return;
    }
}

void Dma8237::master_clear() {
    // Address and count registers and the modes keep their values.
    command = 0;
    // device_request is left alone, since it mirrors lines the devices still hold.
    status_tc = 0;
    soft_request = 0;
    temporary = 0;
    flip_flop = false;
    mask = 0x0F;
}

DmaControllers::DmaControllers(Memory& memory) : memory_(memory) {
    // As the BIOS leaves the slave: channel 4 in cascade mode and unmasked,
    // so that the first controller's channels reach the bus.
    slave_.channel[0].mode = Dma8237::kModeCascade;
    slave_.mask = 0x0E;
}

void DmaControllers::attach(PortBus& bus) {
    for (PortRange r : kPorts) bus.map(r, this);
}

uint8_t DmaControllers::read_port(uint16_t port) {
    if (port <= 0x0F) return master_.read(port);
    // Slave registers lie two ports apart, so 0xD4 and 0xD5 both reach register 0xA.
    if (port >= 0xC0) return slave_.read((port - 0xC0) >> 1);
    // Only ports in kPorts may get here; others would index outside the pages.
    return pages_[port - kPageFirst];
}

void DmaControllers::write_port(uint16_t port, uint8_t value) {
    if (port <= 0x0F)
        master_.write(port, value);
    else if (port >= 0xC0)
        slave_.write((port - 0xC0) >> 1, value);
    else
        pages_[port - kPageFirst] = value;
}

void DmaControllers::set_request(int channel, bool high) {
    Dma8237& c = chip(channel);
    uint8_t bit = uint8_t(1 << (channel & 3));
    c.device_request = high ? uint8_t(c.device_request | bit) : uint8_t(c.device_request & ~bit);
}

// Masking channel 4 stops channels 0-3 as well, while 5-7 keep running.
bool DmaControllers::cascade_open() const {
    const Dma8237::Channel& c4 = slave_.channel[0];
    return slave_.enabled() && !(slave_.mask & 1) && (c4.mode & Dma8237::kModeSelect) == Dma8237::kModeCascade;
}

size_t DmaControllers::ready_units(int channel, DmaDirection direction) const {
    const Dma8237& c = chip(channel);
    const Dma8237::Channel& s = c.channel[channel & 3];
    uint8_t bit = uint8_t(1 << (channel & 3));
    if (!c.enabled() || (c.mask & bit) || !((c.device_request | c.soft_request) & bit)) return 0;
    if ((s.mode & Dma8237::kModeSelect) == Dma8237::kModeCascade) return 0;
    switch (s.mode & Dma8237::kModeTransfer) {
    case Dma8237::kTransferVerify:
        break;  // cycles run, nothing is read or written
    case Dma8237::kTransferWrite:
        if (direction != DmaDirection::to_memory) return 0;
        break;
    case Dma8237::kTransferRead:
        if (direction != DmaDirection::from_memory) return 0;
        break;
    default:
        return 0;  // the illegal transfer type
    }
    if (channel < 4 && !cascade_open()) return 0;
    // The count register holds one less than the transfers left: 0 means 1, 0xFFFF means 65536.
    return (s.mode & Dma8237::kModeAutoInit) ? kUnlimited : size_t(s.current_count) + 1;
}

uint32_t DmaControllers::unit_address(int channel) const {
    const Dma8237::Channel& s = chip(channel).channel[channel & 3];
    // The address counter is 16 bits and never carries into the page: on a
    // 16-bit channel it counts words and page bit 0 is ignored.
    if (channel < 4) return (uint32_t(page(channel)) << 16) + s.current_address;
    // Page 0x03 with address 0x8000 gives 0x20000 + 0x10000 = 0x30000.
    return (uint32_t(page(channel) & 0xFE) << 16) + (uint32_t(s.current_address) << 1);
}

size_t DmaControllers::transfer(int channel, DmaDirection direction, uint8_t* data, size_t units) {
    Dma8237& c = chip(channel);
    const int k = channel & 3;
    Dma8237::Channel& s = c.channel[k];
    const size_t width = unit_bytes(channel);
    size_t moved = 0;
    while (moved < units && ready_units(channel, direction) > 0) {
        const bool decrement = s.mode & Dma8237::kModeDecrement;
        const uint8_t type = s.mode & Dma8237::kModeTransfer;
        const size_t to_tc = size_t(s.current_count) + 1;
        // A run ends where the address counter wraps, so it is contiguous in memory. From 0xFFF0
        // with 0x20 units left, 0x10 go to the top of the page and the rest start again at its
        // offset 0.
        const size_t to_wrap = decrement ? size_t(s.current_address) + 1 : 0x10000 - size_t(s.current_address);
        const size_t run = std::min({units - moved, to_tc, to_wrap});
        uint8_t* d = data + moved * width;
        if (type == Dma8237::kTransferVerify) {
            // Verify reads no memory, so the device gets 0xFF bytes instead of stale data.
            if (direction == DmaDirection::from_memory) std::memset(d, 0xFF, run * width);
        } else if (!decrement) {
            uint8_t* mem = memory_.at(unit_address(channel));
            if (type == Dma8237::kTransferWrite)
                std::memcpy(mem, d, run * width);
            else
                std::memcpy(d, mem, run * width);
        } else {
            // Rare: one unit at a time, the address stepping down.
            uint16_t saved = s.current_address;
            // unit_address reads the register, so the loop steps it directly; it is restored
            // afterwards because the shared update below subtracts the whole run.
            for (size_t i = 0; i < run; ++i, --s.current_address) {
                uint8_t* mem = memory_.at(unit_address(channel));
                if (type == Dma8237::kTransferWrite)
                    std::memcpy(mem, d + i * width, width);
                else
                    std::memcpy(d + i * width, mem, width);
            }
            s.current_address = saved;
        }
        s.current_address = decrement ? uint16_t(s.current_address - run) : uint16_t(s.current_address + run);
        s.current_count = uint16_t(s.current_count - run);
        moved += run;
        if (run == to_tc) {
            // Terminal count: the transfer that took the count past zero.
            uint8_t bit = uint8_t(1 << k);
            c.status_tc |= bit;
            // A channel running on a software request alone stops here even when it
            // auto-initialises.
            c.soft_request &= uint8_t(~bit);
            if (s.mode & Dma8237::kModeAutoInit) {
                s.current_address = s.base_address;
                s.current_count = s.base_count;
            } else {
                // The mask makes ready_units return 0, which ends the loop with fewer units moved
                // than asked.
                c.mask |= bit;
            }
        }
    }
    return moved;
}

}  // namespace pc
