/*
 * Routes byte accesses through a table holding one device pointer per port. Reads and writes mask
 * the port first, so the table index and the trace both use the masked number.
 */
#include "platform/pc/port_bus.h"

#include <stdexcept>

namespace pc {

void PortBus::map(PortRange range, PortDevice* device) {
    if (range.first > range.last || range.last >= kPorts)
        throw std::invalid_argument("port range outside the I/O bus");
    for (int p = range.first; p <= range.last; ++p) {
        // A device may be mapped again over ports it already holds.
        if (devices_[p] && devices_[p] != device)
            throw std::logic_error("two chips on one port");
        devices_[p] = device;
    }
}

void PortBus::unmap(PortDevice* device) {
    for (auto& d : devices_)
        if (d == device) d = nullptr;
}

uint8_t PortBus::read(uint16_t port, Nanos now) {
    // Ten bits remain: port 0x788 reaches the device at 0x388.
    port &= kPorts - 1;
    PortDevice* d = devices_[port];
    uint8_t v = d ? d->read_port(port) : kOpenBus;
    if (tracing_) trace_.push_back({now, false, port, v});
    return v;
}

void PortBus::write(uint16_t port, uint8_t value, Nanos now) {
    port &= kPorts - 1;
    // Traced before delivery, so accesses the device makes in response come later in the trace.
    if (tracing_) trace_.push_back({now, true, port, value});
    if (PortDevice* d = devices_[port]) d->write_port(port, value);
}

std::vector<uint8_t> PortBus::writes_to(uint16_t port) const {
    std::vector<uint8_t> out;
    for (const Access& a : trace_)
        if (a.write && a.port == port) out.push_back(a.value);
    return out;
}

}  // namespace pc
