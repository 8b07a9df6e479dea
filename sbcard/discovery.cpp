// Finding the card: the four base ports, the DSP reset handshake, the
// version, and the interrupt line and DMA channels that the card's own
// set-up registers name.
#include "platform/conio.h"
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

constexpr uint16_t kBases[] = {0x220, 0x240, 0x260, 0x280};
constexpr uint16_t kPresence = 0x00;
constexpr uint16_t kReset = 0x06;
constexpr int32_t kResetDelay = 65000;
constexpr int kResetReads = 65000;
constexpr uint8_t kResetReply = 0xAA;

struct Setting {
    uint8_t bit;
    uint8_t value;
};

// Mixer register 0x80, bits 0-3.
constexpr Setting kInterruptSetup[] = {{0x01, 2}, {0x02, 5}, {0x04, 7}, {0x08, 10}};
// Mixer register 0x81: bits 5-7 the 16-bit channel, bits 0, 1, 3 the 8-bit.
constexpr uint8_t kWideBits = 0xE0;
constexpr uint8_t kNarrowBits = 0x0B;
constexpr Setting kWideChannels[] = {{0x20, 5}, {0x40, 6}, {0x80, 7}};
constexpr Setting kNarrowChannels[] = {{0x01, 0}, {0x02, 1}, {0x08, 3}};

// The setting that `bits` names, or -1 when it names none or more than one:
// a card set up that way has no line or channel the program could rely on.
template <size_t N>
int decode(const Setting (&table)[N], uint8_t bits) {
    for (const Setting& s : table)
        if (bits == s.bit) return s.value;
    return -1;
}

// Resets the DSP at `iobase` and listens for its answer, discarding anything
// else it sends first. A base that stays silent counts as empty.
bool dsp_answers() {
    sbcard::pulse_reset();
    for (int n = 0; n < kResetReads; ++n) {
        uint8_t byte;
        if (!sbcard::dspread_within(sbcard::kScanReadMs, byte)) return false;
        if (byte == kResetReply) return true;
    }
    return false;
}

[[noreturn]] void fail(const char* message) {
    cprintf("%s", message);
    sbcard::driver_exit(1);
}

}  // namespace

namespace sbcard {

void pulse_reset() {
    outportb(iobase + kReset, 1);
    ra = 0;
    while (ra < kResetDelay) ra = ra + 1;
    outportb(iobase + kReset, 0);
}

}  // namespace sbcard

void detectdsp(bool playback) {
    bool found = false;
    for (uint16_t base : kBases) {
        iobase = base;
        if (inportb(iobase + kPresence) == 0xFF) continue;
        if (dsp_answers()) {
            found = true;
            break;
        }
    }
    if (!found) fail("Sound Blaster not detected\n");

    dspwrite(0xE1);
    uint8_t major = dspread();
    rb = dspread();
    if (major != 4) fail("Only Sound Blaster DSP Versions 4.xx (SB16) supported.\n");

    int line = decode(kInterruptSetup, mixerread(0x80) & 0x0F);
    if (line < 0) fail("IRQ Line not set\n");
    irq = uint8_t(line);

    uint8_t setup = mixerread(0x81);
    uint8_t wide = setup & kWideBits;
    uint8_t narrow = setup & kNarrowBits;
    // Playback needs the 8-bit channel named as well.
    if (playback && narrow == 0) sbcard::driver_exit(1);
    int channel = wide ? decode(kWideChannels, wide) : decode(kNarrowChannels, narrow);
    if (channel < 0) fail("DMA Channel not set\n");
    if (playback)
        dma16 = uint8_t(channel);
    else
        dma = uint8_t(channel);
}
