/*
 * Checks how host::audio_settings turns a run's options into a choice of sound devices. Each row
 * of a table pairs one set of options with the four flags expected from it, and a single loop
 * compares them. The device and recording names have no column of their own, as they must come
 * through unchanged from the options.
 */
#include <gtest/gtest.h>

#include "host/run/station_jacks.h"

namespace {

// Which of the host's devices each way of running asks for: the window
// both, headless only those named (in real time), and the monitor only the
// capture device, unless it plays a recording.
TEST(StationJacks, TheDevicesEachRunAsksFor) {
    auto options = [](bool headless, bool realtime, bool monitor, const char* input, const char* capture,
                      const char* playback) {
        host::HostOptions o;
        o.headless = headless;
        o.realtime = realtime;
        o.monitor = monitor;
        o.input_wav = input;
        o.capture_device = capture;
        o.playback_device = playback;
        return o;
    };
    const struct {
        const char* run;
        host::HostOptions options;
        // The flags are independent: a monitor playing a recording still has capture true while
        // use_devices is false. The last one, stops, is expected in output_failure_stops_pc and is
        // false for the window rows only.
        bool use_devices, capture, playback, stops;
    } cases[] = {
        {"window", options(false, false, false, "", "", ""), true, true, true, false},
        {"window, a recording", options(false, false, false, "in.wav", "", ""), true, true, true, false},
        {"headless", options(true, false, false, "", "", ""), false, false, false, true},
        {"real time", options(true, true, false, "", "", ""), false, false, false, true},
        {"real time, capture named", options(true, true, false, "", "mic", ""), true, true, false, true},
        {"real time, playback named", options(true, true, false, "", "", "spk"), true, false, true, true},
        {"monitor", options(true, true, true, "", "", ""), true, true, false, true},
        {"monitor, a recording", options(true, true, true, "in.wav", "", ""), false, true, false, true},
    };
    for (const auto& c : cases) {
        const host::AudioSettings s = host::audio_settings(c.options);
        // The row's name is printed on a failure, since all rows share these lines.
        EXPECT_EQ(s.use_devices, c.use_devices) << c.run;
        EXPECT_EQ(s.capture, c.capture) << c.run;
        EXPECT_EQ(s.playback, c.playback) << c.run;
        EXPECT_EQ(s.output_failure_stops_pc, c.stops) << c.run;
        // Compared with the row's own options, so a name must survive even where use_devices is
        // false, as in.wav does in the last row.
        EXPECT_EQ(s.input_wav, c.options.input_wav) << c.run;
        EXPECT_EQ(s.capture_device, c.options.capture_device) << c.run;
        EXPECT_EQ(s.playback_device, c.options.playback_device) << c.run;
    }
}

}  // namespace
