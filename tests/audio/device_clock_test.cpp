#include "host/audio/device_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
    std::shared_ptr<pc::Publication> publication = std::make_shared<pc::Publication>();
    DevicePace pace{capture, playback, signal, publication};
};

// The card's direction as the machine publishes it.
void publish(pc::Publication& p, pc::CardDirection direction, pc::Nanos at) {
    p.publish_card({direction, direction == pc::CardDirection::idle ? 0 : 8000}, at);
}

// The same on a wall clock that the test sets.
struct DevicesOnTestWall {
    Wall::time_point wall = Wall::time_point(std::chrono::hours(1));
    std::shared_ptr<WakeSignal> signal = std::make_shared<WakeSignal>();
    std::shared_ptr<DeviceStream> capture = std::make_shared<DeviceStream>(48000, signal);
    std::shared_ptr<DeviceStream> playback = std::make_shared<DeviceStream>(44100, signal);
    std::shared_ptr<pc::Publication> publication = std::make_shared<pc::Publication>();
    DevicePace pace{capture, playback, signal, publication, [this] { return wall; }};

    void later(pc::Nanos ns) { wall += std::chrono::nanoseconds(ns); }
};

// Each count is read with the time and size of the callback that made it:
// a callback thread advances with triples whose time encodes the count
// and the burst, and every count read must be one of them. Paired wrongly,
// the PC's time would stand up to a burst ahead of the count.
TEST(HostDeviceStream, ACountIsReadWithItsOwnCallbacksTimeAndSize) {
    auto stream = std::make_shared<DeviceStream>(48000, std::make_shared<WakeSignal>());
    auto stamp = [](int64_t frames, int64_t burst) { return Wall::time_point(Wall::duration(frames * 1000 + burst)); };
    std::atomic<bool> stop{false};
    std::thread callback([&] {
        int64_t frames = 0;
        for (int64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            const int64_t burst = 1 + i % 97;
            frames += burst;
            stream->advance(burst, stamp(frames, burst));
        }
    });
    int64_t wrong = 0, reads = 0, last = 0;
    const auto end = Wall::now() + std::chrono::milliseconds(500);
    while (Wall::now() < end && wrong == 0) {
        for (int i = 0; i < 1000; ++i, ++reads) {
            DeviceStream::Count c = stream->count();
            if (c.frames == 0) continue;
            if (c.at != stamp(c.frames, c.burst) || c.burst < 1 || c.burst > 97 || c.frames < last) ++wrong;
            last = c.frames;
        }
    }
    stop = true;
    callback.join();
    EXPECT_EQ(wrong, 0) << "in " << reads << " reads";
    EXPECT_GT(stream->frames(), 0);
}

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
    d.capture->advance(1920, d.wall);  // early: the rest of the burst is caught up,
    EXPECT_EQ(d.pace.now(), 50 * kMs);  // at twice the wall clock's speed
    d.later(10 * kMs);
    EXPECT_EQ(d.pace.now(), 70 * kMs);
    d.later(30 * kMs);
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
    publish(*d.publication, pc::CardDirection::capturing, 0);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond);
    EXPECT_TRUE(d.pace.capture_paces());
    publish(*d.publication, pc::CardDirection::playing, pc::kNanosPerSecond);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond);
    EXPECT_TRUE(d.pace.playback_paces());
    // The playback device's position goes on from here, its first 5 ms
    // into its burst not counted.
    d.later(10 * kMs);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond + 5 * kMs);
    d.playback->advance(4410, d.wall);
    d.capture->advance(48000, d.wall);  // no longer pacing
    d.later(100 * kMs);
    EXPECT_EQ(d.pace.now(), pc::kNanosPerSecond + 105 * kMs);
}

// Which device paces, after each published direction: the one the card
// uses, the one in force while it is idle, and the other one when the host
// has no device for that direction.
TEST(DevicePace, TheCardsDirectionChoosesTheDevice) {
    using D = pc::CardDirection;
    enum Pacer { capture, playback };
    struct Step { D direction; Pacer expected; };
    struct Case { const char* name; bool has_capture, has_playback; std::vector<Step> steps; };
    const Case cases[] = {
        {"both devices", true, true,
         {{D::idle, capture}, {D::playing, playback}, {D::idle, playback}, {D::capturing, capture},
          {D::idle, capture}, {D::playing, playback}, {D::capturing, capture}}},
        {"capture only", true, false, {{D::playing, capture}, {D::idle, capture}, {D::capturing, capture}}},
        {"playback only", false, true, {{D::capturing, playback}, {D::idle, playback}, {D::playing, playback}}},
    };
    for (const Case& c : cases) {
        auto signal = std::make_shared<WakeSignal>();
        auto cap = c.has_capture ? std::make_shared<DeviceStream>(48000, signal) : nullptr;
        auto play = c.has_playback ? std::make_shared<DeviceStream>(48000, signal) : nullptr;
        auto publication = std::make_shared<pc::Publication>();
        DevicePace pace{cap, play, signal, publication};
        pc::Nanos at = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            publish(*publication, c.steps[i].direction, at += kMs);
            pace.now();
            EXPECT_EQ(pace.capture_paces(), c.steps[i].expected == capture && c.has_capture)
                << c.name << ", step " << i;
            EXPECT_EQ(pace.playback_paces(), c.steps[i].expected == playback && c.has_playback)
                << c.name << ", step " << i;
        }
    }
}

// A backlog delivered at once (a device that stalled and caught up) moves
// the PC's time no faster than twice the wall clock, so that the program
// meets each of the card's blocks as a PC would.
TEST(DevicePace, ABacklogIsCaughtUpAtTwiceTheWallClocksSpeed) {
    DevicesOnTestWall d;
    d.capture->advance(1920, d.wall);
    d.later(40 * kMs);
    EXPECT_EQ(d.pace.now(), 40 * kMs);
    d.later(500 * kMs);  // the device stalls
    EXPECT_EQ(d.pace.now(), 40 * kMs);
    for (int i = 0; i < 13; ++i) d.capture->advance(1920, d.wall);  // and delivers 520 ms at once
    pc::Nanos t = d.pace.now();
    EXPECT_EQ(t, 40 * kMs);
    for (int step = 0; step < 26; ++step) {
        d.later(10 * kMs);
        pc::Nanos next = d.pace.now();
        EXPECT_EQ(next - t, 20 * kMs) << step;
        t = next;
    }
    d.later(10 * kMs);
    EXPECT_EQ(d.pace.now(), 560 * kMs);  // caught up: the count's end, until the next callback
}

// The machine's clock reads the pace at every look and after every wait: in
// a run of checkpoints the time never stands while the wall moves, and a
// wait's end is seen at once.
TEST(DevicePace, TheMachinesClockReadsThePaceAtEveryLookAndAfterAWait) {
    DevicesOnTestWall d;
    auto pace = std::shared_ptr<DevicePace>(&d.pace, [](DevicePace*) {});
    host::DeviceClock clock(pace);
    d.capture->advance(48000, d.wall);  // a second to cross
    pc::Nanos last = clock.now();
    int stood = 0, longest = 0;
    for (int look = 0; look < 200; ++look) {
        d.later(1000);  // 1 us of the program's work a look
        const pc::Nanos t = clock.now();
        stood = t == last ? stood + 1 : 0;
        longest = std::max(longest, stood);
        last = t;
    }
    EXPECT_EQ(longest, 0);
    EXPECT_GT(last, 180 * 1000);
    d.later(kMs);
    clock.wait_until(last + 500'000);  // already due by the wall: returns at once
    EXPECT_EQ(clock.now(), d.pace.now());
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

// A program that waits for blocks of 32.6 ms (256 frames at 7843 Hz) on a
// device whose callbacks bring 42.7 ms each (2048 frames), on the test's
// wall clock: each wait is carried out as its plan says (a sleep, cut short
// by a callback that ends it) until the time reaches the block's end.
// Counted: the wake-ups, how far the time passes a block's end before the
// program sees it, and whether it ever passes the count.
struct WaitRun {
    int blocks = 0, wakes = 0;
    pc::Nanos overshoot = 0;
    bool passed_count = false;
};

// `callback_at(k)`: the wall time (from the start) of callback k.
WaitRun run_waits(const std::function<pc::Nanos(int)>& callback_at, pc::Nanos span) {
    DevicesOnTestWall d;
    const Wall::time_point start = d.wall;
    auto at = [&](pc::Nanos ns) { return start + std::chrono::nanoseconds(ns); };
    int next = 0;
    auto sleep_for = [&](pc::Nanos sleep) {
        const Wall::time_point until = d.wall + std::chrono::nanoseconds(sleep);
        while (at(callback_at(next)) <= until) {
            d.wall = at(callback_at(next++));
            if (d.capture->advance(2048, d.wall)) return;
        }
        d.wall = until;
    };
    WaitRun run;
    const pc::Nanos block = 256 * pc::kNanosPerSecond / 7843;
    for (pc::Nanos due = block; d.wall < at(span); due += block, ++run.blocks) {
        pc::Nanos t = d.pace.now();
        while (t < due) {
            const DevicePace::WaitPlan plan = d.pace.plan_wait(due);
            d.capture->wake_at(plan.target, plan.only_early);
            sleep_for(plan.sleep);
            d.capture->wake_never();
            ++run.wakes;
            t = d.pace.now();
            if (t > d.capture->frames() * pc::kNanosPerSecond / 48000) run.passed_count = true;
        }
        run.overshoot = std::max(run.overshoot, t - due);
    }
    return run;
}

// Callbacks that come when they should: the time crosses each burst by the
// wall clock, and a wait beyond the count sleeps across the next burst in
// one go: one wake-up per block, not one at the callback and another across
// its burst. A late callback costs two more; one that comes early (a pair
// at once, a backlog after a stall) ends the wait at once, so that the time
// never passes a block's end by what it came early; and the time catches
// up without a string of shorter and shorter sleeps.
TEST(DevicePace, AWaitWakesTheProgramOncePerBlock) {
    const pc::Nanos period = 2048 * pc::kNanosPerSecond / 48000;
    struct Case {
        const char* name;
        std::function<pc::Nanos(int)> callback_at;
        double wakes_per_block;  // at most
    };
    const Case cases[] = {
        {"regular", [&](int k) { return k * period; }, 1.0},
        {"jittered by 0.3 ms", [&](int k) { return k * period + (k % 3) * 300'000; }, 1.0},
        {"every tenth late, with the next", [&](int k) { return k * period + (k % 10 == 9 ? period - 100'000 : 0); },
         1.4},
        {"a stall of 0.5 s, then its backlog",
         [&](int k) { return k < 10 ? k * period : std::max(k * period, 10 * period + 500 * kMs); }, 1.3},
    };
    for (const Case& c : cases) {
        const WaitRun run = run_waits(c.callback_at, 3 * pc::kNanosPerSecond);
        EXPECT_FALSE(run.passed_count) << c.name;
        EXPECT_LE(run.wakes, c.wakes_per_block * run.blocks + 2)
            << c.name << ": " << run.wakes << " wake-ups for " << run.blocks << " blocks";
        EXPECT_LE(run.overshoot, 2 * kMs) << c.name;
    }
}

// With nothing due (the card idle, the program waiting for a key) a wait
// sleeps until news ends it, or for the longest sleep, whichever device is
// in force and however much it has counted: a wait that came back at once
// would turn the program's wait for a key into a loop that burns a core.
TEST(HostDevicePace, AWaitWithNothingDueSleepsUntilNewsComes) {
    for (const bool playback_in_force : {false, true}) {
        Devices d;
        if (playback_in_force) publish(*d.publication, pc::CardDirection::playing, 0);
        d.pace.now();
        publish(*d.publication, pc::CardDirection::idle, 0);
        (playback_in_force ? d.playback : d.capture)->advance(4096);
        d.pace.now();
        const auto start = Wall::now();
        d.pace.wait_until(pc::kNever);
        EXPECT_GE(Wall::now() - start, std::chrono::nanoseconds(DevicePace::kLongestSleep))
            << (playback_in_force ? "playback" : "capture") << " in force";
        const auto asked = Wall::now();
        std::thread news([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            d.pace.wake();
        });
        d.pace.wait_until(pc::kNever);
        news.join();
        EXPECT_GE(Wall::now() - asked, std::chrono::milliseconds(20));
    }
}

// When the next callback is late, the callback itself ends the wait: well
// within the longest sleep (100 ms), which would end the wait anyway had the
// wake-up been lost.
TEST(HostDevicePace, AWaitEndsWhenALateCallbackBringsItsFrame) {
    Devices d;
    d.capture->advance(2400);  // 50 ms, crossed by the wall clock
    for (int round = 0; round < 5; ++round) {
        const int64_t start = d.capture->frames();
        std::atomic<int64_t> reached_at{0};  // wall time of the callback, in ns
        std::thread callback([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(90));  // due after 50 ms
            reached_at = Wall::now().time_since_epoch().count();
            d.capture->advance(2400);
        });
        // 20 ms into the next burst (the PC's time is the device's own here).
        const pc::Nanos until = start * pc::kNanosPerSecond / 48000 + 20 * kMs;
        while (d.capture->frames() < start + 2400) d.pace.wait_until(until);
        const auto woke = Wall::now().time_since_epoch().count();
        callback.join();
        EXPECT_LT(woke - reached_at, 40 * kMs) << "round " << round << ": the wake-up was lost";
        // The wall clock takes the time across the rest.
        while (d.pace.now() < until) d.pace.wait_until(until);
    }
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

    pc::Nanos stalled = d.pace.now();
    d.pace.wait_until(stalled + 50 * pc::kNanosPerMs);
    EXPECT_GT(d.pace.now(), stalled);  // time goes on
    EXPECT_TRUE(d.pace.wall_paces());  // the device still stands
    d.capture->advance(480);
    pc::Nanos back = d.pace.now();
    EXPECT_TRUE(d.pace.capture_paces());  // and now runs again
    d.capture->advance(4800);
    while (d.pace.now() < back + 100 * kMs) d.pace.wait_until(back + 100 * kMs);
    EXPECT_LT(d.pace.now(), back + 200 * kMs);
    EXPECT_TRUE(d.pace.capture_paces());
    EXPECT_EQ(err, "") << "the jacks say why a device stops; the pace does not";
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
// The same when the device stalls and then delivers its backlog at once,
// within the stall limit and beyond it (the PC on wall time meanwhile).
TEST(HostDevicePace, ACardPacedByABurstyDeviceLosesNoCaptureSample) {
    for (double stall_s : {0.0, 1.0, 3.0}) {
        auto signal = std::make_shared<WakeSignal>();
        auto capture = std::make_shared<DeviceStream>(48000, signal);
        auto pace = std::make_shared<DevicePace>(capture, nullptr, signal, nullptr);
        pc::MachineConfig config;
        config.clock = std::make_unique<host::DeviceClock>(pace);
        auto jack = std::make_shared<RampJack>();
        config.input = jack;
        pc::Machine machine(std::move(config));
        dos::Boot boot;

        std::atomic<bool> stop{false};
        std::thread device([&] {
            const auto period = std::chrono::microseconds(85333);
            auto next = Wall::now();
            const auto stall_at = next + std::chrono::milliseconds(700);
            bool stalled = stall_s == 0;
            while (!stop) {
                next += period;
                if (!stalled && next > stall_at) {
                    // Nothing for the stall, then all it held back.
                    stalled = true;
                    std::this_thread::sleep_until(next + std::chrono::duration_cast<Wall::duration>(
                                                             std::chrono::duration<double>(stall_s)));
                    for (auto owed = next; owed < Wall::now(); owed += period) capture->advance(4096);
                    next = Wall::now();
                    continue;
                }
                std::this_thread::sleep_until(next);
                capture->advance(4096);
            }
        });

        detectdsp(false);
        mixerwrite(0x43, 0x01);  // AGC off: the converter sees the ramp
        basesamplerate = 7843;
        decim = 1;
        initdsp_rx();
        int zeros = 0, previous = 0, skips = 0, skipped = 0;
        for (int k = 0; k < int((2 + stall_s) * 7843); ++k) {
            int v = getdat();
            kbhit();
            if (v == 0 && previous == 0) {
                ++zeros;  // the ring's first half, before the card has written it
                continue;
            }
            if (previous != 0 && v != previous + 1 && !(previous == 0x4000 && v == 1)) {
                ++skips;
                skipped += (v - previous - 1 + 0x4000) % 0x4000;
            }
            previous = v;
        }
        setrxdn();
        restore_interrupt_line();
        stop = true;
        device.join();
        EXPECT_EQ(zeros, 256) << "stall " << stall_s << " s";
        // A clock in bursts skips dozens of times in these 2 s; a loaded test
        // machine may keep the program's thread off the processor for longer
        // than a block once or twice, which a PC never does.
        EXPECT_LE(skips, 2) << "stall " << stall_s << " s: the reader skipped part of the ring " << skips << " times";
        // A backlog taken at once would skip most of it in one go.
        EXPECT_LE(skipped, 2 * 512) << "stall " << stall_s << " s: " << skipped << " samples skipped";
    }
}

}  // namespace
