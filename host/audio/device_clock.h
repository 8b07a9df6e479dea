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
#include "platform/pc/publication.h"

namespace host {

// How a waiting program thread is woken: by a device whose count has reached
// what the wait needs, or by anyone with news (a key, a power-off).
struct WakeSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;    // guarded by mutex: news from outside the devices
    bool counted = false;  // guarded by mutex: a device's count ended the wait
};

using WallClock = std::chrono::steady_clock;

// One audio device's running count of the frames it has moved: captured
// frames for a capture device, played frames for a playback device, with
// the wall time of the latest callback and how many frames it moved. Only
// one callback thread counts at a time; anyone reads.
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
        std::lock_guard lock(count_mutex_);
        return count_;
    }

    // Callback thread: `n` more frames have gone through the device, at
    // wall time `at`. True when the count ended the waiter's wait.
    bool advance(int64_t n, WallClock::time_point at = WallClock::now()) {
        WallClock::time_point previous_at;
        {
            std::lock_guard lock(count_mutex_);
            previous_at = count_.at;
            count_ = {count_.frames + n, at, n};
        }
        const int64_t now = frames_.fetch_add(n) + n;
        if (now < wake_at_.load()) return false;
        if (only_early_.load()) {
            // Early: more frames than the wall time since the latest
            // callback holds (a callback ahead of its time, a backlog).
            const double since = std::chrono::duration<double>(at - previous_at).count();
            if (double(n) <= (since + kEarlySeconds) * rate_) return false;
        }
        {
            std::lock_guard lock(signal_->mutex);
            signal_->counted = true;
        }
        signal_->cv.notify_all();
        return true;
    }

    // A callback counts as early when it brings more than this much beyond
    // the wall time since the one before it.
    static constexpr double kEarlySeconds = 0.002;

    // Program thread: wake the waiter when the count reaches `frames`; with
    // `only_early`, only by a callback that comes early.
    void wake_at(int64_t frames, bool only_early = false) {
        only_early_.store(only_early);
        wake_at_.store(frames);
    }
    void wake_never() { wake_at_.store(std::numeric_limits<int64_t>::max()); }

private:
    const int rate_;
    std::shared_ptr<WakeSignal> signal_;
    // The count that wakes: sequentially consistent, as is wake_at_, so
    // that either the callback sees the waiter's wake_at, or the waiter
    // sees the callback's count.
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> wake_at_{std::numeric_limits<int64_t>::max()};
    std::atomic<bool> only_early_{false};  // stored before wake_at_
    // The count as count() reads it, with its callback's time and size.
    mutable std::mutex count_mutex_;
    Count count_;
};

// The PC's time while the host's audio devices pace it.
//
// The card's published direction names the device: the capture device while
// the card captures, the playback device while it plays; while it is idle
// the device in force stays (a device missing from the host leaves the other
// in force). The time moves with that device's frame count, so that the
// card converts exactly as many frames as the device moves, and a change of
// device goes on from the time reached: the PC's time never steps back.
//
// A device counts in bursts, a whole callback at a time (tens of
// milliseconds, longer than the card's capture ring). Taken as they come,
// the card would complete several blocks within one look of the program,
// which on a PC never happens. So between callbacks the time runs with the
// wall clock across the frames the latest callback counted, and stops at
// their end if the next callback is late. It never passes the count, and it
// never runs more than kCatchUp times faster than the wall clock: a callback
// that comes early, or a device that delivers a backlog after a stall, is
// caught up over a while, not in one step that would overrun the program's
// ring. The time thus trails the count by about a burst: the capture queue
// always holds what the card converts, and the playback queue's lead covers
// the burst.
//
// Waits sleep on a condition variable until the wall clock brings the time
// where it is wanted: within the frames already counted, or across the next
// burst, when the next callback comes as the latest one says it will. A
// callback wakes the waiter itself (it checks when it counts) only when it
// comes early (a pair at once, a backlog), or, when it is late, once its
// count reaches the frame that ends the wait. News from outside (a key, a
// power-off) wakes it at once. A wait thus wakes the program once per
// block it waits for, not at the callback and again across its burst.
//
// A device that stops counting (unplugged, suspended, its server gone) would
// stop the PC, and with it every bounded wait of the program: after
// kStallSeconds without a frame the PC keeps wall time instead, until that
// device counts again, and then goes on from the time reached (the device,
// watched by its jack, tells the user; the pace says nothing). A device left
// while it stood is not waited for again when the direction names it anew.
//
// Everything here but DeviceStream::advance and wake runs on the program's
// thread.
class DevicePace {
public:
    static constexpr double kStallSeconds = 2.0;
    static constexpr int kCatchUp = 2;
    // A wait with nothing due still ends now and then, so that a device that
    // has stopped counting cannot hold the program beyond its power-off.
    static constexpr pc::Nanos kLongestSleep = 100 * pc::kNanosPerMs;
    // How far a wait across the next burst sleeps beyond the time the
    // callback should bring: a callback that comes later than that wakes
    // the program itself.
    static constexpr pc::Nanos kCallbackWaver = pc::kNanosPerMs;

    // At least one of the streams; they share `signal`. The direction comes
    // from `publication` (none: the first device given stays in force).
    // `wall` tells the wall time (tests give their own).
    DevicePace(std::shared_ptr<DeviceStream> capture, std::shared_ptr<DeviceStream> playback,
               std::shared_ptr<WakeSignal> signal, std::shared_ptr<const pc::Publication> publication,
               std::function<WallClock::time_point()> wall = WallClock::now);

    pc::Nanos now();
    void wait_until(pc::Nanos until);
    void wake();

    // What a wait for `until`, from the time handed out at the latest look,
    // does while the device paces: sleep at most `sleep` unless the
    // device's count reaches `target` first (with `only_early`, by a callback
    // that comes early).
    struct WaitPlan {
        pc::Nanos sleep = kLongestSleep;
        int64_t target = std::numeric_limits<int64_t>::max();
        bool only_early = false;
        int64_t counted = 0;  // the count the plan was made on
    };
    WaitPlan plan_wait(pc::Nanos until) const;

    bool capture_paces() const { return !on_wall_ && device_ == capture_.get(); }
    bool playback_paces() const { return !on_wall_ && device_ == playback_.get(); }
    bool wall_paces() const { return on_wall_; }

private:
    using Wall = WallClock;
    DeviceStream* chosen() const;
    void anchor_on(DeviceStream* stream);
    void follow_direction();
    // Where a device stands, in its own time: the frames before its latest
    // callback and the wall time since, up to that callback's frames.
    pc::Nanos position(const DeviceStream::Count& c, int rate, Wall::time_point w) const;
    // The time the device tells at wall time `w`, before the catch-up limit.
    pc::Nanos device_time(const DeviceStream::Count& c, Wall::time_point w) const;
    void watch_for_stall();

    std::shared_ptr<DeviceStream> capture_;
    std::shared_ptr<DeviceStream> playback_;
    std::shared_ptr<WakeSignal> signal_;
    std::shared_ptr<const pc::Publication> publication_;
    std::function<Wall::time_point()> wall_;

    DeviceStream* device_;           // the device in force
    bool on_wall_ = false;           // it has stopped: wall time meanwhile
    pc::Nanos anchor_time_ = 0;      // the PC's time when the device (or the wall) took over
    pc::Nanos anchor_position_ = 0;  // and the device's position then
    Wall::time_point anchor_wall_;   // and the wall time then
    pc::Nanos last_ = 0;             // the latest time handed out
    Wall::time_point last_wall_;     // and the wall time then
    bool standing_ = false;          // it had reached the count's end
    int64_t standing_frames_ = 0;    // that count
    // Stall watch: the device's count when it last moved, and when.
    int64_t seen_frames_ = 0;
    Wall::time_point seen_at_;
    // A device left while it stood, and its count then.
    const DeviceStream* stalled_ = nullptr;
    int64_t stalled_frames_ = 0;
};

// The machine's clock over a DevicePace: every look reads the pace.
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
