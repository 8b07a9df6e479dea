/*
 * Answers the sixteen ports from state the test sets, and records what the driver sends. An index
 * written at base + 4 picks the mixer register behind base + 5; the end of a reset or a version
 * request queues bytes that reads at base + 0x0A take in order. The status bits compare the
 * machine's clock with two deadlines, which next_event reports so that waits can reach them.
 */
#include "scripted_card.h"

namespace sbtest {

ScriptedCard::ScriptedCard(pc::Machine& m, uint16_t b) : base(b), m_(m) {
    mixer[0x80] = 0x02;
    mixer[0x81] = 0x22;
    m_.bus.map({base, uint16_t(base + 0x0F)}, this);
    m_.add_hook(this);
}

ScriptedCard::~ScriptedCard() {
    m_.remove_hook(this);
    m_.bus.unmap(this);
}

uint8_t ScriptedCard::read_port(uint16_t port) {
    switch (port - base) {
    case 0x00: return presence;
    case 0x05:
        // Reading the interrupt status after the handler selected it lets
        // the line go, as the acknowledge would.
        if (index_ == 0x82) m_.pic.set_irq(irq_line, false);
        return mixer[index_];
    case 0x0A: {
        if (out_.empty()) return 0x00;
        uint8_t b = out_.front();
        out_.pop_front();
        return b;
    }
    case 0x0C:
        ++write_status_reads;
        return m_.now() < write_busy_until || in_reset_ ? 0xFF : 0x7F;
    case 0x0E:
        ++read_status_reads;
        return !out_.empty() && m_.now() >= reply_at ? 0xFF : 0x7F;
    default: return 0xFF;
    }
}

void ScriptedCard::write_port(uint16_t port, uint8_t value) {
    switch (port - base) {
    case 0x04:
        index_ = value;
        // Index 0x82 is the handler's own access, which would otherwise raise the line again.
        if (interrupt_on_address_write && value != 0x82) m_.pic.set_irq(irq_line, true);
        break;
    case 0x05: mixer[index_] = value; break;
    case 0x06:
        if (value & 1) {
            in_reset_ = true;
            ++resets;
            out_.clear();
        } else if (in_reset_) {
            in_reset_ = false;
            out_.assign(after_reset.begin(), after_reset.end());
        }
        break;
    case 0x0C:
        dsp_bytes.push_back(value);
        if (value == 0xE1) {
            out_.push_back(version_major);
            out_.push_back(version_minor);
        }
        break;
    }
}

pc::Nanos ScriptedCard::next_event() const {
    pc::Nanos next = pc::kNever;
    // Only deadlines still ahead count; one already passed is no longer an event.
    if (write_busy_until > m_.now()) next = write_busy_until;
    if (reply_at > m_.now() && reply_at < next) next = reply_at;
    return next;
}

int exit_status(const std::function<void()>& call) {
    // Only the program's end is caught; other exceptions reach the test.
    try {
        call();
    } catch (const pc::ProgramExit& e) {
        return e.status;
    }
    return -1;
}

std::string screen_row(pc::Machine& m, int row) {
    std::string s = m.vga.row_text(row - 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace sbtest
