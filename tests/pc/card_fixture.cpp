/*
 * Plays the driver's side of the sound card: port sequences reset the DSP, send it commands,
 * program DMA and answer interrupts, while polling lets the machine's clock advance. A transfer
 * needs its DMA channel programmed and, if interrupts are wanted, the handler installed before
 * start() sends the command. The handler reports through one log shared by the whole process,
 * which each new Card clears.
 */
#include "card_fixture.h"

#include <cmath>

namespace cardtest {

void SineJack::read(int rate_hz, float* out, size_t count) {
    // k carries on from call to call, so the sine stays continuous however the reads are split, as
    // long as the rate is unchanged.
    for (size_t i = 0; i < count; ++i, ++k) out[i] = float(amplitude * std::sin(2 * M_PI * freq_hz * double(k) / rate_hz));
}

IsrLog& isr_log() {
    static IsrLog log;
    return log;
}

namespace {
void card_isr() {
    pc::Machine& m = pc::Machine::current();
    IsrLog& log = isr_log();
    log.times.push_back(m.now());
    log.jack_samples.push_back(log.jack ? log.jack->next : 0);
    const uint16_t base = m.card()->config().base;
    if (log.acknowledge) {
        // Status bit 0 is acknowledged by reading base + 0xE, bit 1 by reading base + 0xF.
        m.out(base + 4, 0x82);
        if (m.in(base + 5) & 0x01) m.in(base + 0xE);
        m.out(base + 4, 0x82);
        if (m.in(base + 5) & 0x02) m.in(base + 0xF);
    }
    if (m.card()->irq() >= 8) m.out(0xA0, 0x20);
    m.out(0x20, 0x20);
}
}  // namespace

Card::Card(pc::SoundCardConfig config, pc::MachineConfig machine)
    : base(config.base),
      owned([&] {
          machine.card = config;
          return std::make_unique<pc::Machine>(std::move(machine));
      }()),
      m(*owned) {
    // Also drops the jack pointer and turns acknowledge back on, so a test sets these after
    // constructing the Card.
    isr_log() = {};
}

pc::MachineConfig Card::with_jacks(std::shared_ptr<pc::InputJack> in, std::shared_ptr<pc::OutputJack> out,
                                   std::shared_ptr<pc::ConverterTap> tap) {
    pc::MachineConfig c;
    c.input = std::move(in);
    c.output = std::move(out);
    c.tap = std::move(tap);
    return c;
}

void Card::dsp_write(uint8_t b) {
    while (m.in(base + 0xC) & 0x80) m.idle();
    // Bit 7 of the status just polled means busy.
    m.out(base + 0xC, b);
}

uint8_t Card::dsp_read() {
    while (!(m.in(base + 0xE) & 0x80)) m.idle();
    return m.in(base + 0xA);
}

bool Card::reset_dsp() {
    m.out(base + 6, 1);
    step_us(3);
    m.out(base + 6, 0);
    const pc::Nanos limit = m.now() + pc::ms(1);
    // Other bytes before 0xAA are read and dropped, as a driver does.
    while (m.now() < limit) {
        if (!(m.in(base + 0xE) & 0x80))
            m.idle(limit);
        else if (m.in(base + 0xA) == 0xAA)
            return true;
    }
    return false;
}

pc::Nanos Card::start(uint8_t command, uint8_t mode, uint16_t samples) {
    dsp_write(command);
    dsp_write(mode);
    // The length goes out as samples - 1, low byte first: 512 is sent as 0xFF, 0x01.
    dsp_write(uint8_t(samples - 1));
    dsp_write(uint8_t((samples - 1) >> 8));
    return m.now();
}

void Card::install_isr(bool acknowledge) {
    isr_log().acknowledge = acknowledge;
    const int irq = card().irq();
    // IRQ 5 gives vector 0x0D, IRQ 10 gives 0x72. For the latter only the second controller's mask
    // is opened below; the cascade line must be open already.
    const int vector = irq < 8 ? 0x08 + irq : 0x70 + irq - 8;
    m.cpu.vectors[vector] = card_isr;
    const uint16_t mask_port = irq < 8 ? 0x21 : 0xA1;
    m.out(mask_port, uint8_t(m.in(mask_port) & ~(1 << (irq & 7))));
}

void program_dma(pc::Machine& m, int channel, uint32_t physical, uint16_t count, uint8_t mode) {
    static constexpr uint8_t page_port[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    if (channel < 4) {
        m.out(0x0A, uint8_t(0x04 | channel));
        m.out(0x0C, 0x00);
        m.out(0x0B, uint8_t(mode | channel));
        m.out(uint16_t(2 * channel), uint8_t(physical));
        m.out(uint16_t(2 * channel), uint8_t(physical >> 8));
        m.out(uint16_t(2 * channel + 1), uint8_t(count));
        m.out(uint16_t(2 * channel + 1), uint8_t(count >> 8));
        m.out(page_port[channel], uint8_t(physical >> 16));
        m.out(0x0A, uint8_t(channel));
    } else {
        const int k = channel - 4;
        // These channels count words: 0x2C000 becomes word address 0x16000, whose low 16 bits
        // 0x6000 go to the address port, while the page 0x02 still comes from the byte address.
        const uint32_t word = physical >> 1;
        m.out(0xD4, uint8_t(0x04 | k));
        m.out(0xD8, 0x00);
        m.out(0xD6, uint8_t(mode | k));
        m.out(uint16_t(0xC0 + 4 * k), uint8_t(word));
        m.out(uint16_t(0xC0 + 4 * k), uint8_t(word >> 8));
        m.out(uint16_t(0xC2 + 4 * k), uint8_t(count));
        m.out(uint16_t(0xC2 + 4 * k), uint8_t(count >> 8));
        m.out(page_port[channel], uint8_t(physical >> 16));
        m.out(0xD4, uint8_t(k));
    }
}

void mask_dma(pc::Machine& m, int channel, bool masked) {
    // Channels 4 to 7 are 0 to 3 on their own controller, so masking channel 5 writes 0x05 to
    // 0xD4.
    const uint8_t v = uint8_t((masked ? 0x04 : 0x00) | (channel & 3));
    m.out(channel < 4 ? 0x0A : 0xD4, v);
}

}  // namespace cardtest
