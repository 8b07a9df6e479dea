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

// Four lanes in one register (SSE2 on x86-64), through the compiler's
// vector extension: each operator acts on every lane alone, with the same
// single-precision rounding as on one float.
using Lanes [[gnu::vector_size(16)]] = float;
constexpr int kLanesPerRegister = 4;
static_assert(kPixelSamples == 4 * kLanesPerRegister, "a pixel fills the four registers of hellqueue");

Lanes lanes_at(const float* first) {
    Lanes v;
    std::memcpy(&v, first, sizeof v);
    return v;
}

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

    // Four registers of lanes, so that the chains stay in registers.
    Lanes temp0 = {}, temp1 = {}, temp2 = {}, temp3 = {};
    for (int k = 0; k < kTaps; k++) {
        const float tap = h2[k];
        temp0 = temp0 + lanes_at(&line[k]) * tap;
        temp1 = temp1 + lanes_at(&line[k + kLanesPerRegister]) * tap;
        temp2 = temp2 + lanes_at(&line[k + 2 * kLanesPerRegister]) * tap;
        temp3 = temp3 + lanes_at(&line[k + 3 * kLanesPerRegister]) * tap;
    }
    float temp[kPixelSamples];
    std::memcpy(&temp[0], &temp0, sizeof temp0);
    std::memcpy(&temp[kLanesPerRegister], &temp1, sizeof temp1);
    std::memcpy(&temp[2 * kLanesPerRegister], &temp2, sizeof temp2);
    std::memcpy(&temp[3 * kLanesPerRegister], &temp3, sizeof temp3);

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
