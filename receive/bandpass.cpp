// The receiver's band-pass filter: 100 taps of equal ripple around the
// Hellschreiber tone, run at 3922 samples per second.
//   pass band 800-950 Hz, gain 1 +- 0.005; stop bands 0-700 Hz and
//   1050-1961 Hz, gain at most 0.0055; delay 49.5 samples (12.6 ms).
// The taps are symmetric except h2[86], which is 0.003448 where its partner
// h2[13] is 0.003488.
#include <cmath>
#include <cstring>

#include "receive/receive.h"

float h2[100] = {
    -0.001768f, -0.001200f, 0.000731f,  -0.000900f, 0.000937f,  0.001000f,  -0.000347f, -0.002961f, -0.000122f, 0.004061f,
    0.001977f,  -0.004546f, -0.003780f, 0.003488f,  0.004754f,  -0.001513f, -0.003683f, -0.000042f, 0.000577f,  -0.000524f,
    0.003401f,  0.004142f,  -0.006033f, -0.010200f, 0.005301f,  0.016338f,  -0.000697f, -0.019427f, -0.005887f, 0.017275f,
    0.010543f,  -0.010340f, -0.009036f, 0.002346f,  -0.000804f, 0.000766f,  0.017195f,  0.006589f,  -0.034155f, -0.026646f,
    0.043384f,  0.056330f,  -0.037678f, -0.087520f, 0.014404f,  0.109732f,  0.022614f,  -0.114205f, -0.063904f, 0.097654f,
    0.097654f,  -0.063904f, -0.114205f, 0.022614f,  0.109732f,  0.014404f,  -0.087520f, -0.037678f, 0.056330f,  0.043384f,
    -0.026646f, -0.034155f, 0.006589f,  0.017195f,  0.000766f,  -0.000804f, 0.002346f,  -0.009036f, -0.010340f, 0.010543f,
    0.017275f,  -0.005887f, -0.019427f, -0.000697f, 0.016338f,  0.005301f,  -0.010200f, -0.006033f, 0.004142f,  0.003401f,
    -0.000524f, 0.000577f,  -0.000042f, -0.003683f, -0.001513f, 0.004754f,  0.003448f,  -0.003780f, -0.004546f, 0.001977f,
    0.004061f,  -0.000122f, -0.002961f, -0.000347f, 0.001000f,  0.000937f,  -0.000900f, 0.000731f,  -0.001200f, -0.001768f,
};

// zz2[0] is the newest sample, zz2[k] the one k steps older. Kept between
// visits of the receive mode.
float zz2[100];

namespace {

constexpr int kTaps = 100;

// Lanes in one register, through the compiler's vector extension: each
// operator acts on every lane alone, with the same single-precision rounding
// as on one float (no fused multiply-add: -ffp-contract=off). Four lanes
// with SSE2, which every x86-64 has; eight with AVX, where the processor
// has it (a pixel's 16 outputs in about 1,370 instructions instead of
// 2,140, the same outputs to the bit).
using Lanes4 [[gnu::vector_size(16)]] = float;
using Lanes8 [[gnu::vector_size(32)]] = float;

// The pixel's 16 outputs: out[n] is lane n's, the sample n steps before the
// pixel's last, read at line[n + k] for tap k. Registers of lanes side by
// side, so that the 16 chains of additions stay in registers.
template <class Lanes>
[[gnu::always_inline]] inline void filter_pixel(const float* line, float* out) {
    constexpr int kLanes = sizeof(Lanes) / sizeof(float);
    constexpr int kRegisters = kPixelSamples / kLanes;
    static_assert(kPixelSamples % kLanes == 0, "a pixel fills whole registers");
    Lanes temp[kRegisters] = {};
    for (int k = 0; k < kTaps; k++) {
        const float tap = h2[k];
        for (int r = 0; r < kRegisters; r++) {
            Lanes v;
            std::memcpy(&v, &line[k + r * kLanes], sizeof v);
            temp[r] = temp[r] + v * tap;
        }
    }
    std::memcpy(out, temp, sizeof temp);
}

void filter_pixel_sse2(const float* line, float* out) { filter_pixel<Lanes4>(line, out); }
[[gnu::target("avx")]] void filter_pixel_avx(const float* line, float* out) { filter_pixel<Lanes8>(line, out); }

// Chosen once, by what the processor (and the system, which must save the
// wider registers) has.
void (*const filter_pixel_here)(const float*, float*) = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? filter_pixel_avx : filter_pixel_sse2;
}();

// The pixel's samples that hellqueue holds back, oldest first; they are not
// in zz2 yet.
int queued[kPixelSamples];
int queued_count = 0;

}  // namespace

// One sample through the filter: the output summed in single precision from
// the newest tap to the oldest, then the delay line shifted by one place for
// the next sample. Returns the output's magnitude, truncated.
int32_t hellfilter(int sample) {
    zz2[0] = float(sample);
    float temp = 0;
    for (int k = 0; k < kTaps; k++) temp = temp + zz2[k] * h2[k];
    std::memmove(&zz2[1], &zz2[0], 99 * sizeof(float));
    return int32_t(std::fabs(temp));
}

// A pixel's samples are filtered side by side, one lane each: a lane's
// output is a chain of 100 dependent additions, so one sample at a time the
// processor waits on each addition, while 16 chains keep it busy. Every lane
// adds the same products in the same order as hellfilter, each rounded to
// single precision, so each output is the one hellfilter gives.
int32_t hellqueue(int sample) {
    queued[queued_count++] = sample;
    if (queued_count < kPixelSamples) return 0;
    queued_count = 0;

    // line[m]: the sample m steps older than the pixel's last, so that lane
    // n (the pixel's sample n steps before its last) reads tap k at
    // line[n + k], and the lanes of one tap lie side by side.
    float line[kPixelSamples + kTaps - 1];
    for (int n = 0; n < kPixelSamples; n++) line[n] = float(queued[kPixelSamples - 1 - n]);
    std::memcpy(&line[kPixelSamples], &zz2[1], (kTaps - 1) * sizeof(float));

    float temp[kPixelSamples];
    filter_pixel_here(line, temp);

    // The delay line as 16 calls of hellfilter leave it: the newest sample
    // in zz2[1], and again in zz2[0], where the last shift left it.
    std::memcpy(&zz2[1], &line[0], (kTaps - 1) * sizeof(float));
    zz2[0] = line[0];

    int32_t sum = 0;
    for (int n = 0; n < kPixelSamples; n++) sum += int32_t(std::fabs(temp[n]));
    return sum;
}

void hellflush() {
    for (int n = 0; n < queued_count; n++) hellfilter(queued[n]);
    queued_count = 0;
}
