// The Morse identification, checked on the samples the card played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sbcard/sbcard.h"
#include "transmit/transmit.h"
#include "transmit_rig.h"

using namespace txtest;

namespace {

// Sample counts at 21446 samples per second.
constexpr size_t kDot = 1436, kDash = 4289;
constexpr size_t kElementGap = 1436, kCharacterGap = 4289, kWordSpace = 8578, kClosing = 10723;

constexpr int16_t kMarker = 1234;  // put after the identification to find its end

struct Identification {
    std::vector<int16_t> s;  // the identification, then the marker
    size_t length;           // samples of the identification
};

Identification identify(const char* call) {
    Rig rig;
    snprintf(callsign, sizeof callsign, "%s", call);
    rig.start_playback();
    cwid();
    putdat(kMarker);
    Identification id{rig.stop_playback(), 0};
    size_t last = id.s.size();
    while (last > 0 && id.s[last - 1] == 0) --last;
    EXPECT_GT(last, 0u);
    EXPECT_EQ(id.s[last - 1], kMarker);
    id.length = last - 1;
    return id;
}

// Element spans for a text in the test's own terms: '.' and '-' per
// character, the gaps as counted above.
struct Span {
    size_t start, length;
};
std::vector<Span> layout(const std::vector<std::string>& characters) {
    std::vector<Span> spans;
    size_t at = 0;
    for (const std::string& c : characters) {
        if (c == " ") {
            at += kWordSpace;
            continue;
        }
        for (char e : c) {
            const size_t n = e == '-' ? kDash : kDot;
            spans.push_back({at, n});
            at += n + kElementGap;
        }
        at += kCharacterGap;
    }
    return spans;
}

}  // namespace

// "DE E": D is dash dot dot, E a dot.
TEST(TransmitMorse, IdentificationOfEIsExactlyTimed) {
    const Identification id = identify("E");
    EXPECT_EQ(id.length, 49381u);

    const std::vector<Span> spans = layout({"-..", ".", " ", "."});
    size_t tone = 0;
    std::vector<bool> in_element(id.length, false);
    for (const Span& e : spans) {
        tone += e.length;
        for (size_t n = 0; n < e.length; ++n) in_element[e.start + n] = true;
    }
    EXPECT_EQ(tone, 10033u);
    for (size_t n = 0; n < id.length; ++n)
        if (!in_element[n]) {
            ASSERT_EQ(id.s[n], 0) << "sample " << n << " lies in a gap";
        }

    for (const Span& e : spans) {
        const int16_t* x = &id.s[e.start];
        // Both ends on the smallest edge factor, so near zero.
        EXPECT_LE(std::abs(x[0]), 3) << "element at " << e.start;
        EXPECT_LE(std::abs(x[e.length - 1]), 3) << "element at " << e.start;
        // Between the edges: the plain sine of amplitude 15000, starting one
        // sample step past phase 0 at the element's first sample. The phase
        // is single precision and reaches 1068 rad in a dash, where one
        // step of a float is 0.00012 rad: a few units of amplitude.
        for (size_t i1 = 101; i1 + 100 <= e.length; ++i1) {
            const double expected = 15000.0 * std::sin(2 * M_PI * 850.0 * double(i1) / kRate);
            ASSERT_NEAR(x[i1 - 1], expected, 5.0) << "sample " << i1 << " of the element at " << e.start;
        }
        // The edges rise and fall inside the envelope of the shaped sine.
        for (size_t i1 = 1; i1 <= 100; ++i1) {
            const double edge = 0.5 * (1 - std::cos(double(i1) * M_PI / 100)) * 15000.0 + 2;
            EXPECT_LE(std::abs(x[i1 - 1]), edge) << "rise sample " << i1;
            EXPECT_LE(std::abs(x[e.length - i1]), edge) << "fall sample " << i1;
        }
    }

    // "DE" and the call sign are 14303 silent samples apart, and the
    // identification ends in 10723 zeros after the last character gap.
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[4].start - (spans[3].start + spans[3].length), 14303u);
    EXPECT_EQ(id.length - (spans[4].start + spans[4].length), kElementGap + kCharacterGap + kClosing);
}

// The closing silence and every other count follow the running rate.
TEST(TransmitMorse, CountsFollowTheRate) {
    Rig rig;
    snprintf(callsign, sizeof callsign, "%s", "T");
    basesamplerate = 11025;
    initdsp_tx();
    cwid();
    putdat(kMarker);
    for (int n = 0; n < 8192; ++n) putdat(0);
    settxdn();
    std::vector<int16_t> s(rig.tap->samples.begin() + kStartSilence, rig.tap->samples.end());
    size_t last = s.size();
    while (last > 0 && s[last - 1] == 0) --last;
    ASSERT_EQ(s[last - 1], kMarker);
    // D: dash 2205 + dot 738 + dot 738, 3 element gaps of 738, character gap
    // 2205; E: 738 + 738 + 2205; space 4410; T: 2205 + 738 + 2205; 5512.
    EXPECT_EQ(last - 1, 2205u + 738 + 738 + 3 * 738 + 2205 + 738 + 738 + 2205 + 4410 + 2205 + 738 + 2205 + 5512);
}

TEST(TransmitMorse, SlashIsDashDotDotDashDot) {
    const Identification id = identify("/");
    const std::vector<MorseRun> runs = morse_runs(id.s, 0, id.length);
    // After "DE" and the word space: the five elements of the call sign.
    std::vector<size_t> tones;
    for (const MorseRun& r : runs)
        if (r.tone) tones.push_back(r.length);
    ASSERT_EQ(tones.size(), 3u + 1 + 5);
    std::string elements;
    for (size_t i = 4; i < tones.size(); ++i) elements += tones[i] > 2 * kDot ? '-' : '.';
    EXPECT_EQ(elements, "-..-.");
}

// Read back by ear, as it were: envelope, thresholds and element lengths,
// with a Morse table of the reader's own.
TEST(TransmitMorse, IdentificationDecodes) {
    for (const char* call : {"DL1ABC/P", "E", "Q9Z", "XYZ0123"}) {
        const Identification id = identify(call);
        EXPECT_EQ(decode_morse(morse_runs(id.s, 0, id.length)), std::string("DE ") + call);
    }
}

// A hand-edited call sign file can hold characters outside the Morse table;
// they are passed over, and the rest of the call is sent.
TEST(TransmitMorse, CharactersOutsideTheTableAreSkipped) {
    const Identification plain = identify("AB");
    const Identification odd = identify("a!B~");
    EXPECT_EQ(decode_morse(morse_runs(odd.s, 0, odd.length)), "DE B");
    // "-" and "@" have no elements and leave only their character gap.
    const Identification dash = identify("A-B");
    EXPECT_EQ(dash.length, plain.length + kCharacterGap);
    EXPECT_EQ(decode_morse(morse_runs(dash.s, 0, dash.length)), "DE AB");
    EXPECT_EQ(std::string(cs), "DE A-B");
}
