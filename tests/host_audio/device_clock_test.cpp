#include "platform/host/device_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using host::DevicePace;
using host::DeviceStream;
using host::WakeSignal;

namespace {

using Wall = host::WallClock;
constexpr pc::Nanos kMs = pc::kNanosPerMs;

// Two devices whose counts the test moves by hand, as their callbacks would,
// on the real wall clock.
struct Devices {
    std::shared_ptr<WakeSignal> signal = std::make_shared<WakeSignal>();
    std::shared_ptr<DeviceStream> capture = std::make_shared<DeviceStream>(48000, signal);
    std::shared_ptr<DeviceStream> playback = std::make_shared<DeviceStream>(44100, signal);
    DevicePace pace{capture, playback, signal};
};

// The same on a wall clock that the test sets.
struct DevicesOnTestWall {
    Wall::time_point wall = Wall::time_point(std::chrono::hours(1));
    std::shared_ptr<WakeSignal> signal = std::make_shared<WakeSignal>();
    std::shared_ptr<DeviceStream> capture = std::make_shared<DeviceStream>(48000, signal);
    std::shared_ptr<DeviceStream> playback = std::make_shared<DeviceStream>(44100, signal);
    DevicePace pace{capture, playback, signal, [this] { return wall; }};

    void later(pc::Nanos ns) { wall += std::chrono::nanoseconds(ns); }
};

// The time runs across each callback's frames with the wall clock, never
// ahead of the count: it stops at the count's end when the next callback is
// late, and goes on from there.
TEST(DevicePace, TimeFollowsTheCountOfTheDeviceThatPacesSmoothly) {
    DevicesOnTestWall d;
    EXPECT_EQ(d.pace.now(), 0);
    d.capture->advance(1920, d.wall);  // 40 ms
    EXPECT_EQ(d.pace.now(), 0);
    d.later(25 * kMs);
    EXPECT_EQ(d.pace.now(), 25 * kMs);
    d.playback->advance(44100, d.wall);  // not pacing: no effect
    d.later(30 * kMs);  // the next callback is late
    EXPECT_EQ(d.pace.now(), 40 * kMs);
    d.capture->advance(1920, d.wall);
    EXPECT_EQ(d.pace.now(), 40 * kMs);
    d.later(10 * kMs);
    EXPECT_EQ(d.pace.now(), 50 * kMs);
    d.capture->advance(1920, d.wall);  // early: the rest of the burst at once
    EXPECT_EQ(d.pace.now(), 80 * kMs);
    d.later(40 * kMs);
    EXPECT_EQ(d.pace.now(), 120 * kMs);
    d.capture->advance(1, d.wall);
    d.later(1 * kMs);
    EXPECT_EQ(d.pace.now(), 120 * kMs + 20833);  // 1/48000 s, rounded down
}

TEST(DevicePace, AChangeOfDeviceGoesOnFromTheTimeReached) {
    DevicesOnTestWall d;
    d.capture->advance(48000, d.wall);
    d.later(pc::kNanosPerSecond);
    d.playback->advance(441, d.wall);  // 10 ms
    d.later(5 * kMs);
    EXPECT_FALSE(d.pace.captured());  // it already paces
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond);
    EXPECT_TRUE(d.pace.played());
    EXPECT_FALSE(d.pace.capture_paces());
    // The playback device's position goes on from here, its first 5 ms
    // into its burst not counted.
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond);
    d.later(10 * kMs);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond + 5 * kMs);
    d.playback->advance(4410, d.wall);
    d.capture->advance(48000, d.wall);  // no longer pacing
    d.later(100 * kMs);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond + 105 * kMs);
}

// In a wait, the wall clock ends the wait when the time wanted lies within
// the latest burst.
TEST(HostDevicePace, AWaitWithinTheBurstEndsByTheWallClock) {
    Devices d;
    d.capture->advance(4800);  // 100 ms
    auto start = Wall::now();
    pc::Nanos until = d.pace.now() + 30 * kMs;
    while (d.pace.now() < until) d.pace.wait_until(until);
    EXPECT_GE(Wall::now() - start, std::chrono::milliseconds(29));
    EXPECT_EQ(d.capture->frames(), 4800);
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
    while (d.pace.now() < back + 100 * kMs) d.pace.wait_until(back + 100 * kMs);
    EXPECT_LT(d.pace.now(), back + 200 * kMs);
    EXPECT_TRUE(d.pace.capture_paces());
}

}  // namespace

#include "platform/conio.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"

namespace {

// The card's input: jack sample k reads k + 1 (below 0x4000), so that each
// sample tells where it came from.
struct RampJack : pc::InputJack {
    int64_t next = 0;
    void read(int, float* out, size_t count) override {
        for (size_t i = 0; i < count; ++i) out[i] = float((next++ & 0x3FFF) + 1);
    }
};

// A capture device that delivers a callback of 4096 frames every 85 ms, as
// a sound server does, paces the PC; the program reads the capture ring
// with a checkpoint (a keyboard look) after every sample, as the receiver's
// drawing makes. The PC's time must move smoothly between the callbacks:
// handed out in steps of 85 ms, the card would complete two or more halves
// of the 65 ms ring within one look, and getdat skips to the newest half.
TEST(HostDevicePace, ACardPacedByABurstyDeviceLosesNoCaptureSample) {
    auto signal = std::make_shared<WakeSignal>();
    auto capture = std::make_shared<DeviceStream>(48000, signal);
    auto pace = std::make_shared<DevicePace>(capture, nullptr, signal);
    pc::MachineConfig config;
    config.clock = std::make_unique<host::DeviceClock>(pace);
    auto jack = std::make_shared<RampJack>();
    config.input = jack;
    pc::Machine machine(std::move(config));
    dos::Boot boot;

    std::atomic<bool> stop{false};
    std::thread device([&] {
        auto next = Wall::now();
        while (!stop) {
            next += std::chrono::microseconds(85333);
            std::this_thread::sleep_until(next);
            capture->advance(4096);
        }
    });

    detectdsp(false);
    mixerwrite(0x43, 0x01);  // AGC off: the converter sees the ramp
    basesamplerate = 7843;
    decim = 1;
    initdsp_rx();
    int zeros = 0, previous = 0, skips = 0;
    for (int k = 0; k < 2 * 7843; ++k) {
        int v = getdat();
        kbhit();
        if (v == 0 && previous == 0) {
            ++zeros;  // the ring's first half, before the card has written it
            continue;
        }
        if (previous != 0 && v != previous + 1 && !(previous == 0x4000 && v == 1)) ++skips;
        previous = v;
    }
    setrxdn();
    restore_interrupt_line();
    stop = true;
    device.join();
    EXPECT_EQ(zeros, 256);
    // A clock in bursts skips dozens of times in these 2 s; a loaded test
    // machine may keep the program's thread off the processor for longer
    // than a block once or twice, which a PC never does.
    EXPECT_LE(skips, 2) << "the reader skipped part of the ring " << skips << " times";
}

}  // namespace
