#pragma once
// A card for driver tests that answers on the bus exactly as a test tells
// it to: an odd DSP (junk before its reset reply, silence, another version),
// set-up registers of any value, busy bits that clear at a given time, and
// an interrupt raised on demand.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace sbtest {

class ScriptedCard : public pc::PortDevice, public pc::MachineHook {
public:
    ScriptedCard(pc::Machine& m, uint16_t base);
    ~ScriptedCard() override;

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;
    void at_checkpoint(pc::Machine&) override {}
    pc::Nanos next_event() const override;

    uint16_t base;
    uint8_t presence = 0x00;
    std::vector<uint8_t> after_reset = {0xAA};  // what the DSP sends once reset
    uint8_t version_major = 4, version_minor = 5;
    std::array<uint8_t, 256> mixer{};
    pc::Nanos write_busy_until = 0;  // the write-status bit reads busy before this
    pc::Nanos reply_at = 0;          // bytes to read appear at this time
    int irq_line = 5;
    // An interrupt falls right after each index write but the handler's own.
    bool interrupt_on_address_write = false;

    int resets = 0;
    int write_status_reads = 0, read_status_reads = 0;
    std::vector<uint8_t> dsp_bytes;  // every byte written to the DSP, in order

private:
    pc::Machine& m_;
    std::deque<uint8_t> out_;
    uint8_t index_ = 0;
    bool in_reset_ = false;
};

// The status a call ended the program with, or -1 when it returned.
int exit_status(const std::function<void()>& call);

// A row of the text screen (counted from 1), trailing blanks removed.
std::string screen_row(pc::Machine& m, int row);

}  // namespace sbtest
