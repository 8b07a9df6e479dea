// The two DMA controllers: programming one channel for the buffer and
// masking it again.
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

// Page registers by channel; channel 4 is the cascade and never used here.
constexpr uint8_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// The channel the last engine start set up, -1 before the first.
struct LastProgrammed {
    int channel = -1;
};
dos::PerPowerOn<LastProgrammed> programmed;

}  // namespace

namespace sbcard {

void program_dma(uint8_t c, uint8_t mode, uint16_t count) {
    programmed->channel = c;
    uint8_t page = uint8_t(physical >> 16);
    if (c < 4) {
        outportb(0x0A, uint8_t(0x04 | c));
        outportb(0x0C, 0x00);
        outportb(0x0B, uint8_t(mode | c));
        outportb(uint16_t(2 * c), uint8_t(physical));
        outportb(uint16_t(2 * c), uint8_t(physical >> 8));
        outportb(uint16_t(2 * c + 1), uint8_t(count));
        outportb(uint16_t(2 * c + 1), uint8_t(count >> 8));
        outportb(kPagePort[c], page);
        outportb(0x0A, c);
    } else {
        uint8_t k = uint8_t(c - 4);
        // The 16-bit controller counts words; bit 16 of the byte address
        // reaches it through the word address, and it ignores page bit 0.
        uint32_t word = physical >> 1;
        outportb(0xD4, uint8_t(0x04 | k));
        outportb(0xD8, 0x00);
        outportb(0xD6, uint8_t(mode | k));
        outportb(uint16_t(0xC0 + 4 * k), uint8_t(word));
        outportb(uint16_t(0xC0 + 4 * k), uint8_t(word >> 8));
        outportb(uint16_t(0xC2 + 4 * k), uint8_t(count));
        outportb(uint16_t(0xC2 + 4 * k), uint8_t(count >> 8));
        outportb(kPagePort[c], page);
        outportb(0xD4, k);
    }
}

void mask_dma(uint8_t c) {
    if (c < 4)
        outportb(0x0A, uint8_t(0x04 | c));
    else
        outportb(0xD4, uint8_t(0x04 | (c - 4)));
}

void mask_programmed_dma() {
    if (programmed->channel >= 0) mask_dma(uint8_t(programmed->channel));
}

}  // namespace sbcard
