#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/time.h"

namespace pc {

// A chip that answers on the I/O bus.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;
};

// One range of ports a chip answers on, as a chip lists them in its table.
struct PortRange {
    uint16_t first;
    uint16_t last;
};

// The ISA I/O bus: byte ports 0x000-0x3FF (ten address lines decoded, so
// higher port numbers alias). A read that nobody answers gives 0xFF, the
// open bus.
class PortBus {
public:
    static constexpr int kPorts = 0x400;
    static constexpr uint8_t kOpenBus = 0xFF;

    struct Access {
        Nanos time;
        bool write;
        uint16_t port;
        uint8_t value;
        bool operator==(const Access&) const = default;
    };

    void map(PortRange range, PortDevice* device);
    void unmap(PortDevice* device);
    PortDevice* device_at(uint16_t port) const { return devices_[port & (kPorts - 1)]; }

    uint8_t read(uint16_t port, Nanos now = 0);
    void write(uint16_t port, uint8_t value, Nanos now = 0);

    // The access trace records every read and write while it is on.
    void set_trace(bool on) { tracing_ = on; }
    bool tracing() const { return tracing_; }
    const std::vector<Access>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // The values written to one port, in order, from the trace.
    std::vector<uint8_t> writes_to(uint16_t port) const;

private:
    std::array<PortDevice*, kPorts> devices_{};
    bool tracing_ = false;
    std::vector<Access> trace_;
};

}  // namespace pc
