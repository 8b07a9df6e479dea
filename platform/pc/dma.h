#pragma once
#include <cstdint>

#include "platform/pc/memory.h"
#include "platform/pc/port_bus.h"

namespace pc {

// The two 8237 DMA controllers of the AT with their page registers:
// channels 0-3 (8-bit, ports 0x00-0x0F), channels 4-7 (16-bit, ports
// 0xC0-0xDF), pages at 0x81-0x8F.
class DmaControllers : public PortDevice {
public:
    explicit DmaControllers(Memory& memory) : memory_(memory) {}
    void attach(PortBus& bus);

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

private:
    Memory& memory_;
};

}  // namespace pc
