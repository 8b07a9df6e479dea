// The window's say that the input is too weak to paint: a signal in the
// receiver's band on the waterfall while the receive screen stays black.
#include "host/window/weak_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using host::WeakInput;

TEST(HostWeakInput, TooWeakOnlyWhileTheScreenStaysBlackForSecondsWithASignalInTheBand) {
    const struct {
        pc::Nanos dark_for;
        bool signal;
        bool weak;
    } cases[] = {
        {pc::seconds(5), true, true},
        {WeakInput::kDarkFor, true, true},
        {WeakInput::kDarkFor - 1, true, false},  // a gap between characters
        {0, true, false},                        // dots paint again
        {pc::seconds(60), false, false},         // nothing to hear: black is right
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeakInput::too_weak(c.dark_for, c.signal), c.weak) << c.dark_for << " " << c.signal;
}

// Two seconds of noise into `w` with, when amplitude > 0, a tone at `hz`.
void hear(host::Waterfall& w, double hz, double amplitude) {
    const int rate = 7844;
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0, 1e-3);
    std::vector<float> s(size_t(rate) * 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate) + gauss(random));
    for (size_t at = 0; at < s.size(); at += 400) {
        w.feed(rate, s.data() + at, std::min<size_t>(400, s.size() - at));
        w.update();
    }
}

TEST(HostWeakInput, ASignalInTheBandIsOneThatStandsWellOverTheNoiseThere) {
    // A tone 25 dB under full scale at the receiver's tone: a signal.
    host::Waterfall tone(640, 64), noise(640, 64);
    hear(tone, 857.84, 0.056);
    hear(noise, 857.84, 0);
    EXPECT_TRUE(WeakInput::signal_in_band(tone, 800, 920));
    // The same tone outside the band: nothing in it.
    EXPECT_FALSE(WeakInput::signal_in_band(tone, 1500, 1620));
    // Noise alone has its small peaks, none a signal.
    EXPECT_FALSE(WeakInput::signal_in_band(noise, 800, 920));
}

}  // namespace
