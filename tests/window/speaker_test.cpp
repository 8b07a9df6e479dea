// The PC speaker on the host's playback device.
#include "host/audio/speaker_audio.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

// Half-periods of the wave in `samples`: every change of sign.
int sign_changes(const std::vector<float>& samples) {
    int n = 0;
    for (size_t i = 1; i < samples.size(); ++i) n += (samples[i] > 0) != (samples[i - 1] > 0);
    return n;
}

TEST(SquareWave, PitchOnAndOff) {
    host::SquareWave wave(48000, 0.25f);
    std::vector<float> second(48000);
    wave.fill(second.data(), int(second.size()));
    EXPECT_EQ(std::count(second.begin(), second.end(), 0.0f), 48000) << "silent until switched on";

    // The menu's beep: 500.08 Hz from the PIT, one second of it.
    wave.set(true, 1193182.0 / 2386);
    wave.fill(second.data(), int(second.size()));
    EXPECT_NEAR(sign_changes(second), 2 * 500, 2);
    EXPECT_EQ(*std::max_element(second.begin(), second.end()), 0.25f);
    EXPECT_EQ(*std::min_element(second.begin(), second.end()), -0.25f);
    // The pitch changes without a break in the wave.
    wave.set(true, 1000);
    wave.fill(second.data(), int(second.size()));
    EXPECT_NEAR(sign_changes(second), 2 * 1000, 2);

    // Off, and pitches the device cannot carry (the PIT goes to 1.19 MHz)
    // are silence rather than aliases.
    for (double hz : {0.0, 24000.0, 596591.0}) {
        wave.set(hz != 0, hz);
        wave.fill(second.data(), int(second.size()));
        EXPECT_EQ(std::count(second.begin(), second.end(), 0.0f), 48000) << hz << " Hz";
    }
}

// With SDL's null audio driver: the device opens when the speaker sounds and
// closes a while after it stopped; switching never blocks.
TEST(HostSpeaker, DeviceOpenOnlyAroundATone) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::atomic<int> changes{0};
    host::SpeakerAudio speaker([&] { ++changes; });
    EXPECT_EQ(speaker.service(1000), 0u);
    EXPECT_FALSE(speaker.device_open());

    speaker.set(true, 500);
    EXPECT_EQ(changes.load(), 1);
    speaker.service(1000);
    ASSERT_TRUE(speaker.device_open()) << speaker.error();
    SDL_Delay(50);  // the device's thread plays meanwhile

    speaker.set(false, 500);
    Uint64 due = speaker.service(1200);
    EXPECT_GT(due, 1200u);
    EXPECT_TRUE(speaker.device_open()) << "a second beep soon after needs no new device";
    speaker.service(due - 1);
    EXPECT_TRUE(speaker.device_open());
    EXPECT_EQ(speaker.service(due), 0u);
    EXPECT_FALSE(speaker.device_open());

    // Sounding again opens it again.
    speaker.set(true, 800);
    speaker.service(due + 10);
    EXPECT_TRUE(speaker.device_open());
}

}  // namespace
