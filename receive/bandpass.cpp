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

// One sample through the filter: the output summed in single precision from
// the newest tap to the oldest, then the delay line shifted by one place for
// the next sample. Returns the output's magnitude, truncated.
int32_t hellfilter(int sample) {
    zz2[0] = float(sample);
    float temp = 0;
    for (int k = 0; k < 100; k++) temp = temp + zz2[k] * h2[k];
    std::memmove(&zz2[1], &zz2[0], 99 * sizeof(float));
    return int32_t(std::fabs(temp));
}
