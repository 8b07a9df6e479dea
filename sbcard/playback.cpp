// The playback engine: the card plays a ring of two 4096-sample halves, the
// whole buffer, by auto-initialised DMA, and putdat fills the half that the
// card has just played while it plays the other.
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

constexpr uint8_t kPlaybackMode = 0x58;  // single, increment, auto-init, memory to device
constexpr uint16_t kHalf = 4096;

}  // namespace

void initdsp_tx() {
    bcount = 0;
    boff = 0;
    detectdsp(true);
    sbcard::allocate_buffer();

    dspwrite(0x41);
    dspwrite(uint8_t(basesamplerate >> 8));
    dspwrite(uint8_t(basesamplerate));

    sbcard::install_interrupt();
    uint16_t count = dma16 < 4 ? uint16_t(sbcard::kBufferBytes - 1) : uint16_t(sbcard::kBufferBytes / 2 - 1);
    sbcard::program_dma(dma16, kPlaybackMode, count);

    // Half 0, the silent one the card plays first, counts as handed over,
    // so the first sample put goes to half 1.
    swapmon = 0;
    swapcount = 1;
    dspwrite(0xB6);
    dspwrite(0x10);
    dspwrite(uint8_t(kHalf - 1));
    dspwrite(uint8_t((kHalf - 1) >> 8));
}

void putdat(int i) {
    if (swapmon == swapcount && bcount == kHalf)
        sbcard::wait_for_card([] { return swapmon == swapcount && bcount == kHalf; });
    bcount = bcount & (kHalf - 1);
    uint16_t count = swapcount;
    if (swapmon != count) {
        // An even count: half 0 has just been played.
        swapmon = count;
        boff = (swapmon & 1) ? kHalf : 0;
    }
    ip[bcount + boff] = int16_t(i);
    bcount = uint16_t(bcount + 1);
}

void settxdn() {
    dspwrite(0xD9);
    // The card finishes the half it is playing; its interrupt ends the wait.
    sbcard::wait_for_card([] { return swapmon == swapcount; });
    sbcard::mask_dma(dma16);
    sbcard::mask_interrupt_line();
    sbcard::release_buffer();
}
