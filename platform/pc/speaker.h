#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/port_bus.h"

namespace pc {

// The PC speaker: PIT channel 2 (ports 0x42, 0x43) as a square-wave source,
// gated through port 0x61 bits 0 (gate) and 1 (speaker data).
class Speaker : public PortDevice {
public:
    static constexpr PortRange kPorts[] = {{0x42, 0x43}, {0x61, 0x61}};
    static constexpr double kPitClockHz = 1193182.0;

    struct Event {
        Nanos time;
        bool on;
        double frequency_hz;
    };

    explicit Speaker(const Nanos& now) : now_(now) {}
    void attach(PortBus& bus);

    bool sounding() const { return (port_b_ & 0x03) == 0x03; }
    double frequency_hz() const { return kPitClockHz / (divisor_ ? divisor_ : 65536); }
    // Every change of what the speaker sounds, for tests.
    const std::vector<Event>& events() const { return events_; }
    // Told of every change, on the program's thread: the machine, which
    // publishes it for the host that makes it audible.
    std::function<void(bool on, double frequency_hz)> listener;

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

private:
    void changed();

    const Nanos& now_;
    uint16_t divisor_ = 0;
    uint16_t latch_ = 0;
    bool low_byte_next_ = true;
    uint8_t port_b_ = 0;
    bool was_sounding_ = false;
    double was_hz_ = 0;
    std::vector<Event> events_;
};

}  // namespace pc
