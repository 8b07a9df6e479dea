#include "platform/host/device_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using host::DevicePace;
using host::DeviceStream;
using host::WakeSignal;

namespace {

// Two devices whose counts the test moves by hand, as their callbacks would.
struct Devices {
    std::shared_ptr<WakeSignal> signal = std::make_shared<WakeSignal>();
    std::shared_ptr<DeviceStream> capture = std::make_shared<DeviceStream>(48000, signal);
    std::shared_ptr<DeviceStream> playback = std::make_shared<DeviceStream>(44100, signal);
    DevicePace pace{capture, playback, signal};
};

TEST(DevicePace, TimeIsTheFramesOfTheDeviceThatPaces) {
    Devices d;
    EXPECT_EQ(d.pace.now(), 0);
    d.capture->advance(4800);
    d.playback->advance(44100);  // not pacing: no effect
    EXPECT_EQ(d.pace.now(), 100 * pc::kNanosPerMs);
    d.capture->advance(1);
    EXPECT_EQ(d.pace.now(), 100 * pc::kNanosPerMs + 20833);  // 1/48000 s, rounded down
}

TEST(DevicePace, AChangeOfDeviceGoesOnFromTheTimeReached) {
    Devices d;
    d.capture->advance(48000);
    EXPECT_FALSE(d.pace.captured());  // it already paces
    EXPECT_TRUE(d.pace.played());
    EXPECT_FALSE(d.pace.capture_paces());
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond);
    d.playback->advance(4410);
    d.capture->advance(48000);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond + 100 * pc::kNanosPerMs);
}

// A playing card reads its microphone between writes; that must not take
// the pace back to the capture device, and capturing alone must.
TEST(DevicePace, PlayingKeepsThePaceWhileTheCardAlsoListens) {
    Devices d;
    EXPECT_TRUE(d.pace.played());
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(d.pace.captured()) << i;
        EXPECT_FALSE(d.pace.played()) << i;
        d.playback->advance(441);
    }
    EXPECT_FALSE(d.pace.capture_paces());
    EXPECT_FALSE(d.pace.captured());  // the read right after the last write
    EXPECT_TRUE(d.pace.captured());   // capturing alone
    EXPECT_TRUE(d.pace.capture_paces());
}

TEST(HostDevicePace, AWaitEndsWhenTheDeviceReachesItsFrame) {
    Devices d;
    std::thread callback([&] {
        // Until the waiter has said which frame it needs.
        for (int i = 0; i < 100000 && d.capture->frames() < 48000; ++i) {
            d.capture->advance(480);
            std::this_thread::yield();
        }
    });
    pc::Nanos until = pc::kNanosPerSecond;
    while (d.pace.now() < until) d.pace.wait_until(until);
    callback.join();
    EXPECT_GE(d.capture->frames(), 48000);
}

}  // namespace

namespace {

// A device that stops must not stop the PC: its waits would never end.
TEST(HostDevicePace, AStoppedDeviceHandsOverToWallTimeUntilItRunsAgain) {
    Devices d;
    d.capture->advance(480);
    testing::internal::CaptureStderr();
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!d.pace.wall_paces() && std::chrono::steady_clock::now() < give_up)
        d.pace.wait_until(d.pace.now() + pc::kNanosPerSecond);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(d.pace.wall_paces());
    EXPECT_NE(err.find("capture device has stopped"), std::string::npos) << err;

    pc::Nanos stalled = d.pace.now();
    d.pace.wait_until(stalled + 50 * pc::kNanosPerMs);
    EXPECT_GT(d.pace.now(), stalled);           // time goes on
    EXPECT_FALSE(d.pace.captured());            // the device still stands
    d.capture->advance(480);
    EXPECT_TRUE(d.pace.captured());             // and now runs again
    EXPECT_TRUE(d.pace.capture_paces());
    pc::Nanos back = d.pace.now();
    d.capture->advance(4800);
    EXPECT_EQ(d.pace.now(), back + 100 * pc::kNanosPerMs);
}

}  // namespace
