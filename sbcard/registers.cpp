// Byte access to the DSP (command and data ports with their status bits)
// and to the mixer (address and data port), and the mixer snapshot.
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

constexpr uint16_t kMixerAddress = 0x04;
constexpr uint16_t kMixerData = 0x05;
constexpr uint16_t kReadData = 0x0A;
constexpr uint16_t kWriteStatus = 0x0C;  // also the write port
constexpr uint16_t kReadStatus = 0x0E;

constexpr uint8_t kFirstSaved = 0x30;
constexpr int kSavedRegisters = 24;

// The stopped-card path gives the mixer back only once it has been saved:
// before that, sb16paras holds nothing of the card's.
struct Snapshot {
    bool saved = false;
};
dos::PerPowerOn<Snapshot> snapshot;

}  // namespace

namespace sbcard {

bool dspread_within(uint32_t ms, uint8_t& byte) {
    uint32_t deadline = pc_time_ms() + ms;
    for (;;) {
        uint32_t now = pc_time_ms();
        if (inportb(iobase + kReadStatus) & 0x80) break;
        if (reached(now, deadline)) return false;
        idle_until(deadline);
    }
    byte = inportb(iobase + kReadData);
    return true;
}

bool mixer_was_saved() { return snapshot->saved; }

}  // namespace sbcard

void dspwrite(uint8_t c) {
    uint32_t deadline = pc_time_ms() + sbcard::kDspByteMs;
    for (;;) {
        uint32_t now = pc_time_ms();
        if (!(inportb(iobase + kWriteStatus) & 0x80)) break;
        if (sbcard::reached(now, deadline)) sbcard::card_stopped_responding();
        idle_until(deadline);
    }
    outportb(iobase + kWriteStatus, c);
}

uint8_t dspread() {
    uint8_t byte = 0;
    if (!sbcard::dspread_within(sbcard::kDspByteMs, byte)) sbcard::card_stopped_responding();
    return byte;
}

// sbisr selects register 0x82 on every interrupt, so an interrupt between
// the address write and the data access would send the access to 0x82.
void mixerwrite(uint8_t addr, uint8_t dat) {
    bool were_enabled = disable_saving();
    outportb(iobase + kMixerAddress, addr);
    outportb(iobase + kMixerData, dat);
    restore_interrupts(were_enabled);
}

uint8_t mixerread(uint8_t addr) {
    bool were_enabled = disable_saving();
    outportb(iobase + kMixerAddress, addr);
    uint8_t value = inportb(iobase + kMixerData);
    restore_interrupts(were_enabled);
    return value;
}

void save_sb16_paras(uint8_t* paras) {
    uint8_t counter = kFirstSaved;
    for (int k = 0; k < kSavedRegisters; ++k) paras[k] = mixerread(uint8_t(counter + k));
    if (paras == sb16paras) snapshot->saved = true;
}

void restore_sb16_paras(const uint8_t* paras) {
    for (int k = 0; k < kSavedRegisters; ++k) mixerwrite(uint8_t(kFirstSaved + k), paras[k]);
    if (paras == sb16paras) snapshot->saved = false;
}
