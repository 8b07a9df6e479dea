// The capture engine: the card records into a ring of two 256-sample halves
// by auto-initialised DMA, and getdat hands the samples out one at a time
// from the half that the card completed last.
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

constexpr uint8_t kCaptureMode = 0x54;  // single, increment, auto-init, device to memory

}  // namespace

void initdsp_rx() {
    recbuf = 256;
    bcount = 0;
    boff = 0;
    detectdsp(false);
    sbcard::allocate_buffer();

    dspwrite(0x41);
    dspwrite(uint8_t(basesamplerate >> 8));
    dspwrite(uint8_t(basesamplerate));

    sbcard::install_interrupt();
    // The ring is 4 x recbuf bytes either way: an 8-bit channel moves each
    // sample as two bytes, a 16-bit channel as one word.
    uint16_t count = dma < 4 ? uint16_t(4 * recbuf - 1) : uint16_t(2 * recbuf - 1);
    sbcard::program_dma(dma, kCaptureMode, count);

    swapmon = 0;
    swapcount = 0;
    uint16_t length = uint16_t(recbuf - 1);
    dspwrite(0xBE);
    dspwrite(0x10);
    dspwrite(uint8_t(length));
    dspwrite(uint8_t(length >> 8));
}

int getdat() {
    if (swapmon == swapcount && bcount == recbuf)
        sbcard::wait_for_card([] { return swapmon == swapcount && bcount == recbuf; });
    bcount = bcount & uint16_t(recbuf - 1);
    uint16_t count = swapcount;
    if (swapmon != count) {
        // An odd count: half 0 is the one just completed.
        swapmon = count;
        boff = (swapmon & 1) ? 0 : uint16_t(recbuf);
    }
    int16_t tempi = ip[bcount + boff];
    bcount = uint16_t(bcount + decim);
    return tempi;
}

void setrxdn() {
    dspwrite(0xD9);
    sbcard::mask_dma(dma);
    sbcard::mask_interrupt_line();
    sbcard::release_buffer();
}
