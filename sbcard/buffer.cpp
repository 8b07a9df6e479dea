// The DMA buffer: one block of conventional memory per engine run, never
// crossing a 64 KB page, since the DMA controller's address counter does not
// carry into the page register.
#include "platform/conio.h"
#include "platform/dos.h"
#include "sbcard/engine.h"
#include "sbcard/sbcard.h"

namespace {

// The block of the running engine, if one is held.
struct HeldBlock {
    bool holding = false;
    unsigned segment = 0;
};
dos::PerPowerOn<HeldBlock> held;

bool within_one_page(uint32_t first) {
    return ((first >> 16) & 0xFF) == (((first + sbcard::kBufferBytes - 1) >> 16) & 0xFF);
}

}  // namespace

namespace sbcard {

void allocate_buffer() {
    // A block that crosses a page is kept, not released: DOS would hand the
    // same block out again.
    for (int attempt = 0; attempt < kAllocationAttempts; ++attempt) {
        unsigned segment = 0;
        if (allocmem(kBufferBytes / 16, &segment) != -1) {
            cprintf("\nError Allocating Memory\n");
            driver_exit(1);
        }
        data = dos_pointer(segment, 0);
        ip = reinterpret_cast<int16_t*>(data);
        physical = uint32_t(segment) * 16;
        if (within_one_page(physical)) {
            held->holding = true;
            held->segment = segment;
            for (unsigned k = 0; k < kBufferBytes; ++k) data[k] = 0;
            return;
        }
    }
    driver_exit(1);
}

void release_buffer() {
    if (!held->holding) return;
    freemem(held->segment);
    held->holding = false;
}

}  // namespace sbcard
