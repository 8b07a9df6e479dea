// The station identification in Morse: "DE " and the call sign on an 850 Hz
// tone, every element with raised-cosine edges of 100 samples. Each tone
// sample is computed with sin when it is sent.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sbcard/sbcard.h"
#include "transmit/transmit.h"

char cs[14];  // "DE " and at most 9 characters of call sign, terminated
float rcos1[100];

// Indexed by character code - 44, for "," (44) to "Z" (90). The elements are
// sent from bit length - 1 down to bit 0; a set bit is a dash. Letters and
// digits are International Morse code; "-" and "@" send no elements.
const signed char letts[47] = {
    51,  // ,  --..--
    0,   // -  (none)
    21,  // .  .-.-.-
    18,  // /  -..-.
    31,  // 0  -----
    15,  // 1  .----
    7,   // 2  ..---
    3,   // 3  ...--
    1,   // 4  ....-
    0,   // 5  .....
    16,  // 6  -....
    24,  // 7  --...
    28,  // 8  ---..
    30,  // 9  ----.
    5,   // :  ...-.-
    10,  // ;  .-.-.
    33,  // <  -....-
    17,  // =  -...-
    22,  // >  .-.--.
    12,  // ?  ..--..
    0,   // @  (none)
    1,   // A  .-
    8,   // B  -...
    10,  // C  -.-.
    4,   // D  -..
    0,   // E  .
    2,   // F  ..-.
    6,   // G  --.
    0,   // H  ....
    0,   // I  ..
    7,   // J  .---
    5,   // K  -.-
    4,   // L  .-..
    3,   // M  --
    2,   // N  -.
    7,   // O  ---
    6,   // P  .--.
    13,  // Q  --.-
    2,   // R  .-.
    0,   // S  ...
    1,   // T  -
    1,   // U  ..-
    1,   // V  ...-
    3,   // W  .--
    9,   // X  -..-
    11,  // Y  -.--
    12,  // Z  --..
};

const int16_t length[47] = {
    6, 0, 6, 5,                    // , - . /
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5,  // 0 to 9
    6, 5, 6, 5, 6, 6,              // : ; < = > ?
    0,                             // @
    2, 4, 4, 3, 1, 4, 3, 4, 2, 4, 3, 4, 2,  // A to M
    2, 3, 4, 4, 3, 3, 1, 3, 4, 3, 4, 4, 4,  // N to Z
};

namespace {

constexpr int kFirstCode = 44;  // ","
constexpr int kLastCode = 90;   // "Z"

// Single precision throughout, as the identification was always computed.
constexpr float bf = 850.0f;      // tone, Hz
constexpr float tp = 6.283185f;   // 2 pi
constexpr float kAmplitude = 15000.0f;
constexpr float kDot = 0.067f;        // s
constexpr float kDash = 0.2f;         // s
constexpr float kElementGap = 0.067f; // s, after every element
constexpr float kCharacterGap = 0.2f; // s, after every character, in addition
constexpr float kWordSpace = 0.4f;    // s
constexpr int kEdgeSamples = 100;     // the length of rcos1

// Zero samples for `seconds` at the running rate, the count truncated.
void silence_for(float seconds) {
    const int ns = int(float(basesamplerate) * seconds);
    for (int n = 0; n < ns; ++n) putdat(0);
}

void element(float lengel) {
    const float fns = float(basesamplerate) * lengel;
    const uint16_t ns = uint16_t(int(fns));
    const float step = tp * lengel * bf;
    for (int i1 = 1; i1 <= ns; ++i1) {
        float part = float(std::sin(double((float(i1) / fns) * step)));
        if (i1 <= kEdgeSamples) part = part * rcos1[i1 - 1];
        if (ns - i1 < kEdgeSamples) part = part * rcos1[ns - i1];
        const int16_t intout = int16_t(part * kAmplitude);
        putdat(intout);
    }
}

}  // namespace

void cwid() {
    snprintf(cs, sizeof cs, "DE %s", callsign);

    // The length is taken anew before every character.
    for (size_t n = 0; n < strlen(cs); ++n) {
        const int code = cs[n];
        if (code == ' ') {
            silence_for(kWordSpace);
            continue;
        }
        // The table covers "," to "Z"; anything else (lower case from a
        // hand-edited call sign file, say) is skipped without a sound or a
        // gap, rather than read from outside the table.
        if (code < kFirstCode || code > kLastCode) continue;

        const int index = code - kFirstCode;
        for (int e = length[index]; e >= 1; --e) {
            element((letts[index] >> (e - 1)) & 1 ? kDash : kDot);
            silence_for(kElementGap);
        }
        silence_for(kCharacterGap);
    }

    // Half a second of silence closes the identification.
    const int closing = basesamplerate / 2;
    for (int n = 0; n < closing; ++n) putdat(0);
}
