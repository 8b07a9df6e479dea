// Random port traffic on every chip a program can reach, with time passing
// in steps of up to 300 ms, for every jumper setting of the card: whatever a
// program writes, the card's interrupt reaches only its own line and vector,
// its DMA writes only the window of its channels, it converts no faster than
// its highest rate, time goes on exactly as asked, and nothing crashes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "card_fixture.h"

namespace {

constexpr int kOperationsPerRun = 1500;
constexpr int64_t kLongestStepUs = 300'000;
constexpr int64_t kShortStepUs = 3'000;
// Memory is compared in blocks this large; DMA windows are 64 KiB aligned,
// so a block lies wholly inside a window or wholly outside.
constexpr uint32_t kBlockBytes = 4096;
constexpr uint8_t kMemoryFill = 0x5A;

// What the handlers saw, for the run in progress.
struct Deliveries {
    pc::Machine* m = nullptr;
    std::mt19937* rng = nullptr;
    int depth = 0;
    int count = 0;
    std::string fault;  // the first broken rule, with the step it broke at
    int step = 0;
};
Deliveries g_deliveries;

void note_fault(const std::string& what) {
    if (g_deliveries.fault.empty()) g_deliveries.fault = "step " + std::to_string(g_deliveries.step) + ": " + what;
}

// The vector the card's line is delivered on, as the controllers stand now.
int card_vector(pc::Machine& m) {
    const int irq = m.card()->irq();
    return irq < 8 ? m.pic.master.vector_base + irq : m.pic.slave.vector_base + irq - 8;
}

// One handler per vector, so that each knows which vector it was called on.
// It acknowledges the card (most of the time; a left-over interrupt is part
// of what the card must survive) and ends the interrupt as the card's own
// handler does.
template <int Vector>
void on_vector() {
    Deliveries& d = g_deliveries;
    pc::Machine& m = *d.m;
    ++d.count;
    if (d.depth != 0) note_fault("a handler was entered while another ran");
    if (m.cpu.interrupt_flag) note_fault("a handler ran with interrupts enabled");
    if (Vector != card_vector(m))
        note_fault("vector " + std::to_string(Vector) + " was delivered; the card's is " +
                   std::to_string(card_vector(m)));
    ++d.depth;
    const uint16_t base = m.card()->config().base;
    if ((*d.rng)() % 8 != 0) {
        m.out(base + 4, 0x82);
        const uint8_t status = m.in(base + 5);
        if (status & 0x01) m.in(base + 0xE);
        if (status & 0x02) m.in(base + 0xF);
    }
    if (m.card()->irq() >= 8) m.out(0xA0, 0x20);
    m.out(0x20, 0x20);
    --d.depth;
}

template <size_t... V>
constexpr std::array<pc::Cpu::Handler, sizeof...(V)> handler_table(std::index_sequence<V...>) {
    return {&on_vector<int(V)>...};
}
constexpr auto kHandlers = handler_table(std::make_index_sequence<256>{});

// The physical window a channel's page and 16-bit address counter reach:
// 64 KiB of bytes, or 128 KiB of words on channels 5-7 (page bit 0 unused).
struct Window {
    uint32_t first, bytes;
    bool holds(uint32_t a) const { return a >= first && a - first < bytes; }
};
Window window_of(const pc::DmaControllers& dma, int channel) {
    if (channel < 4) return {(uint32_t(dma.page(channel)) << 16) & (pc::Memory::kBytes - 1), 0x10000};
    return {(uint32_t(dma.page(channel) & 0xFE) << 16) & (pc::Memory::kBytes - 1), 0x20000};
}
bool writes_memory(const pc::DmaControllers& dma, int channel) {
    return (dma.channel_state(channel).mode & pc::Dma8237::kModeTransfer) == pc::Dma8237::kTransferWrite;
}

struct Jumpers {
    uint16_t base;
    int irq, dma8, dma16;  // dma16 -1: 16-bit data over the 8-bit channel
    std::string blaster() const {
        char text[40];
        std::snprintf(text, sizeof text, "A%X I%d D%d", base, irq, dma8);
        return text + (dma16 >= 0 ? " H" + std::to_string(dma16) : std::string()) + " T6";
    }
    // The card's setup registers as these jumpers set them (I2 is the bus
    // pin that reaches IRQ 9).
    pc::SoundCardConfig config() const {
        pc::SoundCardConfig c;
        c.base = base;
        c.interrupt_setup = irq == 2 ? 0x01 : irq == 5 ? 0x02 : irq == 7 ? 0x04 : 0x08;
        c.dma_setup = uint8_t((1 << dma8) | (dma16 >= 0 ? 1 << dma16 : 0));
        return c;
    }
};

// Every value of each jumper, and every pair of interrupt and 16-bit
// channel (none: 16-bit data over the 8-bit channel).
std::vector<Jumpers> jumper_settings() {
    const uint16_t bases[] = {0x220, 0x240, 0x260, 0x280};
    const int irqs[] = {2, 5, 7, 10};
    const int dma8s[] = {0, 1, 3};
    std::vector<Jumpers> settings;
    for (int i = 0; i < 4; ++i)
        for (int h = 0; h < 4; ++h)
            settings.push_back({bases[(i + h) % 4], irqs[i], dma8s[(i + h) % 3], h < 3 ? 5 + h : -1});
    return settings;
}

class RandomTraffic {
public:
    RandomTraffic(const Jumpers& jumpers, uint32_t seed)
        : rng_(seed),
          jack_(std::make_shared<cardtest::RampJack>()),
          tap_(std::make_shared<cardtest::RecordingTap>()),
          card_(jumpers.config(),
                cardtest::Card::with_jacks(jack_, std::make_shared<cardtest::RecordingOutput>(), tap_)),
          m_(card_.m) {
        g_deliveries = {};
        g_deliveries.m = &m_;
        g_deliveries.rng = &rng_;
        for (int v = 0; v < 256; ++v) m_.cpu.vectors[v] = kHandlers[v];
        std::memset(m_.memory.at(0), kMemoryFill, pc::Memory::kBytes);
        shadow_.assign(m_.memory.at(0), m_.memory.at(0) + pc::Memory::kBytes);
        const int irq = m_.card()->irq();
        line_ = irq;
        channels_ = {m_.card()->dma8(), m_.card()->dma16()};
        ports_ = ports_worth_hitting();
        unmask_line();
    }

    // Runs the traffic; the first broken rule, or "" when all held.
    std::string run(int operations) {
        for (int i = 0; i < operations && g_deliveries.fault.empty(); ++i) {
            g_deliveries.step = i;
            operate();
        }
        return g_deliveries.fault;
    }

    int interrupts() const { return g_deliveries.count; }
    size_t converted() const { return size_t(jack_->next) + tap_->samples.size(); }

private:
    std::vector<uint16_t> ports_worth_hitting() const {
        std::vector<uint16_t> ports;
        // Every base the jumpers offer: the card answers at its own only.
        for (uint16_t base : {0x220, 0x240, 0x260, 0x280})
            for (uint16_t p = 0; p < 16; ++p) ports.push_back(uint16_t(base + p));
        for (uint16_t p = 0x00; p <= 0x0F; ++p) ports.push_back(p);        // 8-bit DMA
        for (uint16_t p = 0x81; p <= 0x8F; ++p) ports.push_back(p);        // pages
        for (uint16_t p = 0xC0; p <= 0xDF; ++p) ports.push_back(p);        // 16-bit DMA
        for (uint16_t p : {0x20, 0x21, 0xA0, 0xA1}) ports.push_back(p);    // interrupt controllers
        for (uint16_t p : {0x40, 0x41, 0x42, 0x43, 0x61}) ports.push_back(p);  // timer, port B
        for (uint16_t p = 0x3C0; p <= 0x3DF; ++p) ports.push_back(p);      // VGA
        return ports;
    }

    uint8_t value() {
        // Biased toward the values that start, stop and acknowledge things.
        static constexpr uint8_t likely[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x20, 0x41, 0x42, 0x44,
                                             0x48, 0x54, 0x58, 0x82, 0xB0, 0xB6, 0xBE, 0xC0, 0xC6, 0xCE, 0xD0,
                                             0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xE1, 0xF2, 0xF3, 0xFF};
        return (rng_() & 1) ? likely[rng_() % std::size(likely)] : uint8_t(rng_());
    }
    int any_of(std::initializer_list<int> values) { return values.begin()[rng_() % values.size()]; }
    uint16_t base() const { return m_.card()->config().base; }

    void dsp_bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m_.out(base() + 0xC, b);  // busy or not, as a careless program does
    }

    void unmask_line() {
        const uint16_t mask_port = line_ < 8 ? 0x21 : 0xA1;
        m_.out(mask_port, uint8_t(m_.in(mask_port) & ~(1 << (line_ & 7))));
        if (line_ >= 8) m_.out(0x21, uint8_t(m_.in(0x21) & ~(1 << pc::PicPair::kCascadeLine)));
    }

    // A transfer started as a driver starts it, so that the random traffic
    // around it has something running to disturb.
    void start_transfer() {
        const bool sixteen = rng_() % 2, input = rng_() % 2;
        const int channel = sixteen && channels_[1] >= 0 ? channels_[1] : channels_[0];
        const uint16_t frames = uint16_t(1 + rng_() % 2048);
        const uint32_t physical = uint32_t(rng_() % pc::Memory::kBytes) & ~1u;
        cardtest::program_dma(m_, channel, physical, uint16_t(rng_() % 8192),
                              input ? cardtest::kCaptureMode : cardtest::kPlaybackMode);
        unmask_line();
        if (rng_() % 4) {
            // The controllers as the BIOS left them, which the traffic
            // around may have undone: both on, channel 4 cascading.
            m_.out(0x08, 0x00);
            m_.out(0xD0, 0x00);
            m_.out(0xD6, 0xC0);
            m_.out(0xD4, 0x00);
        }
        const uint16_t rate = uint16_t(5000 + rng_() % 40001);
        dsp_bytes({uint8_t(input ? 0x42 : 0x41), uint8_t(rate >> 8), uint8_t(rate)});
        const uint8_t command = uint8_t((sixteen ? 0xB0 : 0xC0) | (input ? 0x08 : 0x00) | 0x06);
        const uint8_t mode = uint8_t((sixteen ? 0x10 : 0x00) | (rng_() % 2 ? 0x20 : 0x00));
        dsp_bytes({command, mode, uint8_t(frames - 1), uint8_t((frames - 1) >> 8)});
    }

    int64_t step_length_us() {
        return rng_() % 8 == 0 ? int64_t(rng_() % kLongestStepUs) : int64_t(rng_() % kShortStepUs);
    }

    void operate() {
        const Snapshot before = snapshot();
        int64_t step_us = 0;
        switch (rng_() % 20) {
        case 0: case 1: case 2: case 3:
            m_.out(ports_[rng_() % ports_.size()], value());
            break;
        case 4: case 5: {
            const uint16_t port = ports_[rng_() % ports_.size()];
            const uint8_t got = m_.in(port);
            if (!m_.bus.device_at(port) && got != pc::PortBus::kOpenBus)
                note_fault("unanswered port " + std::to_string(port) + " read " + std::to_string(got));
            break;
        }
        case 6: {  // a transfer command with its mode and length
            const uint8_t command = uint8_t(any_of({0xB0, 0xB4, 0xB6, 0xBE, 0xC0, 0xC4, 0xC6, 0xCE}) | (rng_() & 1));
            const uint16_t length = rng_() % 4 ? uint16_t(rng_() % 512) : uint16_t(rng_());
            dsp_bytes({command, uint8_t(any_of({0x00, 0x10, 0x20, 0x30}) | (rng_() % 4 == 0 ? rng_() : 0)),
                       uint8_t(length), uint8_t(length >> 8)});
            break;
        }
        case 7: {  // other DSP commands, with a parameter byte or two
            const uint16_t rate = uint16_t(rng_() % 4 ? 4000 + rng_() % 46000 : rng_());
            dsp_bytes({uint8_t(any_of({0x41, 0x42})), uint8_t(rate >> 8), uint8_t(rate)});
            dsp_bytes({uint8_t(any_of({0xD0, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xD1, 0xD3, 0xE1, 0xF2, 0xF3}))});
            break;
        }
        case 8: {  // program a DMA channel as a driver does, anywhere in memory
            const int channel = rng_() % 4 ? channels_[rng_() % 2] : int(rng_() % 8);
            if (channel < 0) break;
            const uint32_t physical = rng_() % 4 ? uint32_t(rng_() % pc::Memory::kBytes) & ~1u : uint32_t(rng_()) & 0xFFFFFF;
            const uint16_t count = rng_() % 4 ? uint16_t(rng_() % 2048) : uint16_t(rng_());
            const uint8_t mode = uint8_t(rng_() % 4 ? any_of({0x54, 0x58, 0x44, 0x48, 0x74}) : int(rng_() & 0xFC));
            cardtest::program_dma(m_, channel, physical, count, mode);
            break;
        }
        case 9: {  // the mixer, its jumper and status registers most of all
            const uint8_t reg = uint8_t(rng_() % 2 ? any_of({0x80, 0x81, 0x82, 0x83, 0x00, 0x3A, 0x3C, 0x3D, 0x3E}) : rng_());
            m_.out(base() + 4, reg);
            if (rng_() % 2) m_.out(base() + 5, value()); else m_.in(base() + 5);
            break;
        }
        case 10: {  // the interrupt controllers: masks, ends of interrupt, reads, a new set-up
            const uint16_t command = rng_() % 2 ? 0x20 : 0xA0;
            switch (rng_() % 5) {
            case 0: m_.out(uint16_t(command + 1), uint8_t(rng_() % 2 ? 0 : rng_())); break;
            case 1: m_.out(command, uint8_t(any_of({0x20, 0x60, 0x0A, 0x0B})) | (rng_() & 7)); break;
            case 2: m_.in(command); m_.in(uint16_t(command + 1)); break;
            case 3: m_.out(command, 0x20); break;
            default:
                if (rng_() % 4) break;  // now and then the full initialisation, at another vector base
                m_.out(command, uint8_t(0x10 | (rng_() & 0x03)));
                m_.out(uint16_t(command + 1), uint8_t(rng_() & 0xF8));
                m_.out(uint16_t(command + 1), command == 0x20 ? 0x04 : 0x02);
                m_.out(uint16_t(command + 1), 0x01);
                break;
            }
            break;
        }
        case 11:
            if (rng_() % 4) break;
            m_.out(base() + 6, 1);
            if (rng_() % 2) card_.step_us(rng_() % 5);
            m_.out(base() + 6, 0);
            break;
        case 12:
        case 13:
            start_transfer();
            break;
        default:
            step_us = step_length_us();
            card_.step_us(step_us);
            if (m_.now() != before.now + step_us * pc::kNanosPerUs)
                note_fault("a step of " + std::to_string(step_us) + " us ended " +
                           std::to_string(m_.now() - before.now) + " ns later");
            check_terminal_counts(before);
            break;
        }
        check(before);
    }

    struct Snapshot {
        pc::Nanos now;
        size_t converted;
        std::vector<Window> writable;
        std::array<uint8_t, 2> terminal_counts;
    };
    Snapshot snapshot() const {
        Snapshot s{m_.now(), converted(), {}, {m_.dma.controller(0).status_tc, m_.dma.controller(1).status_tc}};
        for (int channel : channels_)
            if (channel >= 0 && writes_memory(m_.dma, channel)) s.writable.push_back(window_of(m_.dma, channel));
        return s;
    }

    void check(const Snapshot& before) {
        const pc::Nanos next = m_.card()->next_event();
        if (next != pc::kNever && next <= m_.now()) note_fault("the card's next event is not in the future");

        // The card's line is high exactly while it has an interrupt to
        // report, and only it and the cascade it reaches request service.
        const bool slave_line = line_ >= 8;
        const uint8_t own = uint8_t(1 << (line_ & 7));
        const uint8_t master_allowed = slave_line ? uint8_t(1 << pc::PicPair::kCascadeLine) : own;
        const uint8_t slave_allowed = slave_line ? own : 0;
        const bool reporting = m_.card()->mixer().interrupt_status & 0x07;
        if (bool((slave_line ? m_.pic.slave.lines : m_.pic.master.lines) & own) != reporting)
            note_fault("the card's interrupt line does not follow its status");
        if ((m_.pic.master.irr | m_.pic.master.isr) & ~master_allowed)
            note_fault("the master controller holds a request the card did not make");
        if ((m_.pic.slave.irr | m_.pic.slave.isr) & ~slave_allowed)
            note_fault("the slave controller holds a request the card did not make");

        // The converters run no faster than the card's highest rate. The
        // jack is read for each input frame and, with the microphone switched
        // to the output, for each played one as well.
        const int64_t elapsed = m_.now() - before.now;
        const size_t most = size_t(2 * (elapsed * pc::SoundCard::kMaxRateHz / pc::kNanosPerSecond + 2));
        if (converted() - before.converted > most)
            note_fault(std::to_string(converted() - before.converted) + " samples in " + std::to_string(elapsed) +
                       " ns");

        const double hz = m_.speaker.frequency_hz();
        if (!(hz > 0) || !std::isfinite(hz)) note_fault("the speaker's tone has no frequency");

        // Comparing all of memory is the costly check: after every
        // operation in which time passed or samples moved, and now and then
        // after the others.
        if (elapsed > 0 || converted() != before.converted || ++quiet_operations_ % 8 == 0)
            check_memory(before.writable);
    }

    // While time passes only the card and its handler act, and the handler
    // leaves the DMA controllers alone: a channel of the card that reaches
    // terminal count outside auto-initialise stops, masked, its count run
    // out, and an auto-initialising one starts its buffer again.
    void check_terminal_counts(const Snapshot& before) {
        for (int channel : channels_) {
            if (channel < 0) continue;
            const int n = channel < 4 ? 0 : 1;
            const uint8_t bit = uint8_t(1 << (channel & 3));
            const pc::Dma8237& c = m_.dma.controller(n);
            if (!(c.status_tc & bit) || (before.terminal_counts[n] & bit)) continue;
            const pc::Dma8237::Channel& s = m_.dma.channel_state(channel);
            if (s.mode & pc::Dma8237::kModeAutoInit) {
                if (s.current_count > s.base_count) note_fault("an auto-initialised count ran past its base");
            } else if (!(c.mask & bit) || s.current_count != 0xFFFF) {
                note_fault("channel " + std::to_string(channel) + " went on after its terminal count");
            }
        }
    }

    // Memory changes only where a channel of the card, set to write memory,
    // pointed before or after the operation.
    void check_memory(std::vector<Window> writable) {
        const uint8_t* memory = m_.memory.at(0);
        if (std::memcmp(memory, shadow_.data(), shadow_.size()) == 0) return;
        for (int channel : channels_)
            if (channel >= 0 && writes_memory(m_.dma, channel)) writable.push_back(window_of(m_.dma, channel));
        for (uint32_t a = 0; a < pc::Memory::kBytes; a += kBlockBytes) {
            if (std::memcmp(memory + a, shadow_.data() + a, kBlockBytes) == 0) continue;
            bool allowed = false;
            for (const Window& w : writable) allowed = allowed || w.holds(a);
            if (!allowed) note_fault("memory at " + std::to_string(a) + " changed outside the card's DMA windows");
            std::memcpy(shadow_.data() + a, memory + a, kBlockBytes);
        }
    }

    std::mt19937 rng_;
    std::shared_ptr<cardtest::RampJack> jack_;
    std::shared_ptr<cardtest::RecordingTap> tap_;
    cardtest::Card card_;
    pc::Machine& m_;
    int line_ = -1;
    std::array<int, 2> channels_{};
    std::vector<uint16_t> ports_;
    std::vector<uint8_t> shadow_;
    int quiet_operations_ = 0;
};

TEST(SoundCardRandom, EveryJumperSettingSurvivesRandomTraffic) {
    uint32_t seed = 20240611;
    int interrupts = 0;
    size_t converted = 0;
    for (const Jumpers& jumpers : jumper_settings()) {
        SCOPED_TRACE(jumpers.blaster() + ", seed " + std::to_string(seed));
        RandomTraffic traffic(jumpers, seed++);
        EXPECT_EQ(traffic.run(kOperationsPerRun), "");
        interrupts += traffic.interrupts();
        converted += traffic.converted();
    }
    // The traffic did make the card work: blocks ended and samples moved.
    EXPECT_GT(interrupts, 300);
    EXPECT_GT(converted, 300000u);
}

}  // namespace
