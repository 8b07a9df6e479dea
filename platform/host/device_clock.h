#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/pc/clock.h"

namespace host {

// How a waiting program thread is woken: by a device whose count has reached
// what the wait needs, or by anyone with news (a key, a power-off).
struct WakeSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;  // guarded by mutex: news from outside the devices
};

using WallClock = std::chrono::steady_clock;

// One audio device's running count of the frames it has moved: captured
// frames for a capture device, played frames for a playback device, with
// the wall time of the latest callback and how many frames it moved. Only
// its callback thread counts; anyone reads.
class DeviceStream {
public:
    DeviceStream(int rate, std::shared_ptr<WakeSignal> signal) : rate_(rate), signal_(std::move(signal)) {}

    int rate() const { return rate_; }
    int64_t frames() const { return frames_.load(); }

    struct Count {
        int64_t frames = 0;
        WallClock::time_point at;  // when the latest callback counted
        int64_t burst = 0;         // how many frames it counted
    };
    // The count with its callback's time and size, read as one.
    Count count() const {
        while (true) {
            Count c;
            c.frames = frames_.load();
            c.at = WallClock::time_point(WallClock::duration(at_.load()));
            c.burst = burst_.load();
            if (frames_.load() == c.frames) return c;
        }
    }

    // Callback thread: `n` more frames have gone through the device, at
    // wall time `at`.
    void advance(int64_t n, WallClock::time_point at = WallClock::now()) {
        at_.store(at.time_since_epoch().count());
        burst_.store(n);
        int64_t now = frames_.fetch_add(n) + n;
        if (now >= wake_at_.load()) {
            // Taking the lock orders the count before the waiter's test.
            { std::lock_guard lock(signal_->mutex); }
            signal_->cv.notify_all();
        }
    }

    // Program thread: wake the waiter when the count reaches `frames`.
    void wake_at(int64_t frames) { wake_at_.store(frames); }

private:
    const int rate_;
    std::shared_ptr<WakeSignal> signal_;
    // Sequentially consistent, both: either the callback sees the waiter's
    // wake_at, or the waiter sees the callback's count.
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> wake_at_{std::numeric_limits<int64_t>::max()};
    std::atomic<WallClock::rep> at_{0};
    std::atomic<int64_t> burst_{0};
};

// The PC's time as the host's audio devices tell it, with no wall clock
// involved: one device at a time paces the card, and the time moves on with
// its frame count. While the card captures, that is the capture device: the
// PC's time follows the frames it has delivered. While the card plays,
// it is the playback device: time moves by the frames it has played, which
// is the room they leave in the playback queue. A change of device goes on
// from the time reached, so the PC's time never steps back.
//
// A device counts in bursts, a whole callback at a time (tens of
// milliseconds, longer than the card's capture ring). Taken as they come,
// the card would complete several blocks within one look of the program,
// which on a PC never happens. So the time runs smoothly instead: from one
// callback on, it moves with the wall clock across the frames the latest
// callback counted, and stops at their end if the next callback is late.
// The time thus trails the count by at most one burst and is never ahead
// of it: the capture queue always holds what the card converts, and the
// playback queue's lead covers the burst.
//
// The jacks say what the card does. A playing card also listens to its
// microphone input (the mixer can pass it to the output), so it reads the
// input jack and writes the output jack by turns: playing takes the pace at
// once, capturing only when the card has read twice without playing in
// between.
//
// Waits sleep on a condition variable until the device's count reaches the
// frame that ends them; the device's callback checks that count when it
// counts and wakes the waiter then, so a program waiting for the next block
// sleeps through the device's callbacks until that block is due. News from
// outside (a key, a power-off) wakes it at once.
//
// A device that stops counting (unplugged, its server gone) would stop the
// PC, and with it every bounded wait of the program: after kStallSeconds
// without a frame the PC keeps wall time instead, said once on standard
// error, until a jack finds its device counting again.
//
// Everything here but DeviceStream::advance and wake runs on the program's
// thread. The pace is shared between the clock the machine owns, the jacks
// and the devices, so whichever goes first leaves the others whole.
class DevicePace {
public:
    static constexpr double kStallSeconds = 2.0;

    // At least one of the streams; they share `signal`. `wall` tells the
    // wall time (tests give their own).
    DevicePace(std::shared_ptr<DeviceStream> capture, std::shared_ptr<DeviceStream> playback,
               std::shared_ptr<WakeSignal> signal, std::function<WallClock::time_point()> wall = WallClock::now);

    pc::Nanos now();
    void wait_until(pc::Nanos until);
    void wake();

    // The card has read the input jack, or written the output jack. True
    // when that jack's device takes the pace: the jack starts afresh.
    bool captured();
    bool played();
    bool capture_paces() const { return driver_ == capture_.get(); }
    bool wall_paces() const { return driver_ == nullptr; }

private:
    std::shared_ptr<DeviceStream> capture_;
    std::shared_ptr<DeviceStream> playback_;
    std::shared_ptr<WakeSignal> signal_;
    using Wall = WallClock;
    std::function<Wall::time_point()> wall_;

    DeviceStream* driver_;          // null: wall time, after a stall
    pc::Nanos anchor_time_ = 0;     // the PC's time when driver_ took over
    pc::Nanos anchor_position_ = 0; // and driver_'s position then
    Wall::time_point anchor_wall_;
    pc::Nanos last_ = 0;          // the latest time handed out
    bool played_since_read_ = false;
    // Stall watch: the driver's count when it last moved, and when.
    int64_t seen_frames_ = 0;
    Wall::time_point seen_at_;
    DeviceStream* stalled_ = nullptr;
    int64_t stalled_frames_ = 0;

    bool hand_to(DeviceStream* stream);
    void anchor_on(DeviceStream* stream);
    // Where a device stands, in its own time: the frames before its latest
    // callback and the wall time since, up to that callback's frames.
    pc::Nanos position(const DeviceStream::Count& c, int rate) const;
    void watch_for_stall();
};

// The machine's clock over a DevicePace.
class DeviceClock : public pc::Clock {
public:
    explicit DeviceClock(std::shared_ptr<DevicePace> pace) : pace_(std::move(pace)) {}
    pc::Nanos now() override { return pace_->now(); }
    void wait_until(pc::Nanos until) override { pace_->wait_until(until); }
    void wake() override { pace_->wake(); }

private:
    std::shared_ptr<DevicePace> pace_;
};

}  // namespace host
