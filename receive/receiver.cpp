// The Hellschreiber receive mode: filter, rectify and sum the captured signal
// into pixel values at twice the Hellschreiber pixel rate, trace them in a
// small scope against the threshold, and paint them as a two-copy raster
// that the operator reads the text from.
#include "platform/conio.h"
#include "platform/graphics.h"
#include "receive/band.h"
#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "transmit/transmit.h"

int16_t threshold = 5;

namespace {

constexpr int16_t kRxDecim = 2;  // see kRxRate

constexpr int32_t kPixelScale = 4096;  // summed magnitudes per unit of pixel value

// The scope: a 128-dot square frame at the top left, drawn through a viewport
// one dot inside it; pixel values rise from the zero line at y = 64.
constexpr int kScopeZero = 64;
constexpr int kScopeWidth = 127;  // points per sweep: x = 1..127

// In the raster band (band.h):
constexpr int16_t kColumnBottom = 27;  // vert of a column's first pixel
constexpr int kCopyOffset = 27;        // rows from the upper to the lower copy

constexpr int kLevelMax = 15;

void scopelines() {
    setcolor(7);
    moveto(1, kScopeZero - threshold);
    lineto(kScopeWidth, kScopeZero - threshold);
    setcolor(15);
    moveto(1, kScopeZero);
    lineto(kScopeWidth, kScopeZero);
}

void scopeviewport() { setviewport(1, 1, 127, 127, 1); }

}  // namespace

int16_t hellsch() {
    int32_t store = 0;
    int16_t count = 0, l, i = 1;
    int16_t horz, vert, savex, savey, cont;
    uint16_t c;

    decim = kRxDecim;
    basesamplerate = kRxRate;
    initdsp_rx();
    horz = 0;
    vert = kColumnBottom;
    cont = 0;

    // However the loop ends (a key, a closed screen, the PC switched off),
    // the samples of an unfinished pixel go through the delay line.
    struct FlushAtExit {
        ~FlushAtExit() { hellflush(); }
    } flush_at_exit;

    bool screen = true;
    while (cont != 2) {
        // Redraw: a fresh screen keeps the raster position but drops the
        // pixel being summed.
        closegraph();
        if (!setupgraph()) {
            screen = false;
            break;
        }
        if (cont == 1) cont = 0;
        hellschtitle();
        moveto(0, 0);
        lineto(128, 0);
        lineto(128, 128);
        lineto(0, 128);
        lineto(0, 0);
        scopeviewport();
        scopelines();
        i = 1;
        count = 0;
        store = 0;
        hellflush();

        while (cont == 0) {
            store += hellqueue(getdat());
            if (++count == kPixelSamples) {
                count = 0;
                l = int16_t(store / kPixelScale);
                store = 0;

                lineto(i, kScopeZero - l);
                if (++i == kScopeWidth + 1) {
                    i = 1;
                    clearviewport();
                    scopelines();
                    moveto(1, kScopeZero - l);
                }
                savex = int16_t(getx());
                savey = int16_t(gety());

                setviewport(kBandLeft, kBandTop, kBandRight, kBandBottom, 1);
                l = int16_t(l - threshold);
                if (l > kLevelMax) l = kLevelMax;
                if (l < 0) l = 0;
                putpixel(horz, vert - 1, l);
                putpixel(horz, vert, l);
                putpixel(horz, vert + kCopyOffset, l);
                putpixel(horz, vert + kCopyOffset - 1, l);
                putpixel(horz + 1, vert - 1, l);
                putpixel(horz + 1, vert, l);
                putpixel(horz + 1, vert + kCopyOffset, l);
                putpixel(horz + 1, vert + kCopyOffset - 1, l);
                vert = int16_t(vert - 2);
                if (vert <= 0) {
                    vert = kColumnBottom;
                    horz = int16_t(horz + 2);
                    if (horz > kLastColumn) horz = 0;
                }
                scopeviewport();
                moveto(savex, savey);
            }
            if (bioskey(1)) {
                c = uint16_t(bioskey(0));
                cont = hellschkey(c);
            }
        }
    }

    closegraph();
    decim = 1;
    reset_fft();
    setrxdn();
    if (!screen) nographics();
    return 0;
}
