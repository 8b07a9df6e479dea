#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/pc/memory.h"
#include "platform/pc/port_bus.h"

namespace pc {

// Which way a device's transfer goes: a capturing card writes memory (the
// 8237 calls that a "write" transfer), a playing card reads it.
enum class DmaDirection : uint8_t { to_memory, from_memory };

// One 8237 controller: four channels, one byte flip-flop shared by their
// address and count registers.
struct Dma8237 {
    // Register numbers as the chip decodes them from its address lines.
    enum Reg : uint8_t {
        kStatusCommand = 0x8,
        kRequest = 0x9,
        kSingleMask = 0xA,
        kMode = 0xB,
        kClearFlipFlop = 0xC,
        kTemporaryMasterClear = 0xD,
        kClearMasks = 0xE,
        kAllMasks = 0xF,
    };

    // Mode register fields.
    static constexpr uint8_t kModeSelect = 0xC0;       // 00 demand, 01 single, 10 block, 11 cascade
    static constexpr uint8_t kModeCascade = 0xC0;
    static constexpr uint8_t kModeDecrement = 0x20;
    static constexpr uint8_t kModeAutoInit = 0x10;
    static constexpr uint8_t kModeTransfer = 0x0C;     // 00 verify, 01 write, 10 read, 11 illegal
    static constexpr uint8_t kTransferVerify = 0x00;
    static constexpr uint8_t kTransferWrite = 0x04;    // device -> memory
    static constexpr uint8_t kTransferRead = 0x08;     // memory -> device
    // Command register: bit 2 set disables the controller.
    static constexpr uint8_t kCommandDisable = 0x04;

    struct Channel {
        uint16_t base_address = 0;
        uint16_t current_address = 0;
        uint16_t base_count = 0;
        uint16_t current_count = 0;
        uint8_t mode = 0;
    };

    std::array<Channel, 4> channel{};
    uint8_t command = 0;
    uint8_t status_tc = 0;       // bits 3-0: terminal count reached
    uint8_t soft_request = 0;    // bits 3-0: requests set through the request register
    uint8_t device_request = 0;  // bits 3-0: DREQ lines held by devices
    uint8_t temporary = 0;
    uint8_t mask = 0x0F;         // bit n set: channel n ignores its requests
    bool flip_flop = false;      // false: the next address/count access moves the low byte

    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    void master_clear();
    bool enabled() const { return !(command & kCommandDisable); }
};

// The two 8237 DMA controllers of the AT with their page registers:
// channels 0-3 (8-bit, ports 0x00-0x0F), channels 4-7 (16-bit, ports
// 0xC0-0xDF, register n at 0xC0 + 2n), pages at 0x81-0x8F. Channel 4 carries
// the first controller's cascade.
//
// A device does not reach into the controller: it raises or drops its
// request line, and while the line is up it hands data to `transfer`, which
// moves as much as the channel's programming allows.
class DmaControllers : public PortDevice {
public:
    static constexpr PortRange kPorts[] = {{0x00, 0x0F}, {0x81, 0x8F}, {0xC0, 0xDF}};
    // Page register port of each channel.
    static constexpr uint8_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    static constexpr int kCascadeChannel = 4;
    static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

    explicit DmaControllers(Memory& memory);
    void attach(PortBus& bus);

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    // A device's request line (DREQ) on channel 0-7.
    void set_request(int channel, bool high);

    // Bytes per transfer: 1 on channels 0-3, 2 (a word) on 5-7.
    static constexpr size_t unit_bytes(int channel) { return channel < 4 ? 1 : 2; }

    // How many units the channel would move now without stopping: 0 when it
    // is masked, the controller is off, its mode does not fit the direction
    // or no request is up; kUnlimited in auto-initialise mode.
    size_t ready_units(int channel, DmaDirection direction) const;

    // Moves up to `units` transfers between the device's `data` (units x
    // unit_bytes, in memory byte order) and memory, as the channel serves the
    // request: steps address and count, wraps within the page, sets the TC
    // status at terminal count and either reloads (auto-initialise) or masks
    // the channel. Returns how many units moved.
    size_t transfer(int channel, DmaDirection direction, uint8_t* data, size_t units);

    // For tests and the curious: the chip state of one channel.
    const Dma8237::Channel& channel_state(int channel) const { return chip(channel).channel[channel & 3]; }
    const Dma8237& controller(int n) const { return n == 0 ? master_ : slave_; }
    uint8_t page(int channel) const { return pages_[kPagePort[channel] - kPageFirst]; }

private:
    static constexpr uint16_t kPageFirst = 0x81;

    Dma8237& chip(int channel) { return channel < 4 ? master_ : slave_; }
    const Dma8237& chip(int channel) const { return channel < 4 ? master_ : slave_; }
    bool cascade_open() const;
    // Physical address of the channel's current transfer unit.
    uint32_t unit_address(int channel) const;

    Memory& memory_;
    Dma8237 master_;
    Dma8237 slave_;
    std::array<uint8_t, 0x8F - kPageFirst + 1> pages_{};
};

}  // namespace pc
