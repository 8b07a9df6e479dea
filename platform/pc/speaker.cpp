/*
 * Turns port writes into tone changes: 0x42 supplies the divisor and 0x61 the gate. Both paths end
 * in changed(), which logs and reports a change only if it would be heard.
 */
#include "platform/pc/speaker.h"

namespace pc {

void Speaker::attach(PortBus& bus) {
    for (PortRange r : kPorts) bus.map(r, this);
}

uint8_t Speaker::read_port(uint16_t port) {
    if (port == 0x61) return port_b_;
    return 0xFF;
}

void Speaker::write_port(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x43:  // control word; only channel 2, low then high byte, is modelled
        // Restarts the byte pair, so a half-written divisor is dropped.
        if ((value & 0xC0) == 0x80) low_byte_next_ = true;
        break;
    case 0x42:
        if (low_byte_next_) {
            latch_ = value;
            low_byte_next_ = false;
        } else {
            // Bytes 0xA9 then 0x04 give 0x04A9 = 1193, about 1000 Hz.
            divisor_ = uint16_t(latch_ | (value << 8));
            low_byte_next_ = true;
            changed();
        }
        break;
    case 0x61:
        port_b_ = value;
        changed();
        break;
    }
}

void Speaker::changed() {
    bool on = sounding();
    double hz = frequency_hz();
    // A new divisor while silent goes unreported until the gate opens.
    if (on == was_sounding_ && (!on || hz == was_hz_)) return;
    was_sounding_ = on;
    was_hz_ = hz;
    events_.push_back({now_, on, hz});
    if (listener) listener(on, hz);
}

}  // namespace pc
