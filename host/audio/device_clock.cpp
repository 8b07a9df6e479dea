#include "host/audio/device_clock.h"

#include <algorithm>
#include <stdexcept>

namespace host {

namespace {
pc::Nanos frames_to_nanos(int64_t frames, int rate) {
    return static_cast<pc::Nanos>(static_cast<__int128>(frames) * pc::kNanosPerSecond / rate);
}

// The count at which `span` has passed, rounded up.
int64_t nanos_to_frames(pc::Nanos span, int rate) {
    __int128 scaled = static_cast<__int128>(span) * rate;
    return static_cast<int64_t>((scaled + pc::kNanosPerSecond - 1) / pc::kNanosPerSecond);
}
}  // namespace

DevicePace::DevicePace(std::shared_ptr<DeviceStream> capture, std::shared_ptr<DeviceStream> playback,
                       std::shared_ptr<WakeSignal> signal, std::shared_ptr<const pc::Publication> publication,
                       std::function<WallClock::time_point()> wall)
    : capture_(std::move(capture)),
      playback_(std::move(playback)),
      signal_(std::move(signal)),
      publication_(std::move(publication)),
      wall_(std::move(wall)) {
    device_ = capture_ ? capture_.get() : playback_.get();
    if (!device_) throw std::logic_error("a device pace needs a device");
    last_wall_ = wall_();
    anchor_on(device_);
}

DeviceStream* DevicePace::chosen() const {
    if (!publication_) return device_;
    switch (publication_->card_direction()) {
    case pc::CardDirection::capturing: return capture_ ? capture_.get() : device_;
    case pc::CardDirection::playing: return playback_ ? playback_.get() : device_;
    case pc::CardDirection::idle: break;
    }
    return device_;
}

pc::Nanos DevicePace::position(const DeviceStream::Count& c, int rate, Wall::time_point w) const {
    pc::Nanos burst = frames_to_nanos(c.burst, rate);
    pc::Nanos since = std::chrono::duration_cast<std::chrono::nanoseconds>(w - c.at).count();
    return frames_to_nanos(c.frames, rate) - burst + std::clamp<pc::Nanos>(since, 0, burst);
}

pc::Nanos DevicePace::device_time(const DeviceStream::Count& c, Wall::time_point w) const {
    return anchor_time_ + position(c, device_->rate(), w) - anchor_position_;
}

// The time goes on from where `stream` stands now.
void DevicePace::anchor_on(DeviceStream* stream) {
    device_ = stream;
    on_wall_ = false;
    DeviceStream::Count c = stream->count();
    anchor_position_ = position(c, stream->rate(), last_wall_);
    seen_frames_ = c.frames;
    seen_at_ = last_wall_;
}

pc::Nanos DevicePace::now() {
    const Wall::time_point w = wall_();
    pc::Nanos t;
    if (on_wall_ && device_->frames() != seen_frames_) {
        last_wall_ = w;
        anchor_time_ = last_;  // counting again: on from the time reached
        anchor_on(device_);
        stalled_ = nullptr;
    }
    if (on_wall_) {
        t = anchor_time_ + std::chrono::duration_cast<std::chrono::nanoseconds>(w - anchor_wall_).count();
    } else {
        // The catch-up runs from the latest look, or, when the time stood at
        // the count's end then, from the callback that moved the count on:
        // standing earns no lead.
        const DeviceStream::Count c = device_->count();
        Wall::time_point from = last_wall_;
        if (standing_ && c.frames != standing_frames_) from = std::max(from, c.at);
        const pc::Nanos since = std::chrono::duration_cast<std::chrono::nanoseconds>(w - from).count();
        t = std::min(device_time(c, w), std::max(last_, last_ + kCatchUp * since));
        const pc::Nanos end = anchor_time_ + frames_to_nanos(c.frames, device_->rate()) - anchor_position_;
        standing_ = t >= end;
        standing_frames_ = c.frames;
    }
    last_wall_ = w;
    last_ = std::max(last_, t);
    follow_direction();
    return last_;
}

void DevicePace::follow_direction() {
    DeviceStream* want = chosen();
    if (want == device_) return;
    if (on_wall_) {
        stalled_ = device_;
        stalled_frames_ = seen_frames_;
    }
    anchor_time_ = last_;
    anchor_on(want);
    // A device left because it had stopped, and still standing, is not
    // waited for again.
    if (want == stalled_ && want->frames() == stalled_frames_) {
        on_wall_ = true;
        anchor_wall_ = last_wall_;
    }
}

void DevicePace::watch_for_stall() {
    if (on_wall_) return;
    const int64_t frames = device_->frames();
    const Wall::time_point t = wall_();
    if (frames != seen_frames_) {
        seen_frames_ = frames;
        seen_at_ = t;
        return;
    }
    if (t - seen_at_ < std::chrono::duration<double>(kStallSeconds)) return;
    anchor_time_ = now();
    anchor_wall_ = last_wall_;
    on_wall_ = true;
}

DevicePace::WaitPlan DevicePace::plan_wait(pc::Nanos until) const {
    // The device must stand at `at`. When its latest burst reaches that
    // far, the wall clock ends the wait: on the device's time, or faster
    // while the time catches up with it. Beyond the count, the next callback
    // brings the frames; when it comes when the latest one says it will, the
    // time has crossed its burst to `at` by the wall clock, and the wait
    // sleeps until then in one go instead of waking at the callback and
    // again across its burst. A callback that comes early (ahead of its
    // time, or a backlog) ends the wait at once, so that the time does not
    // overshoot by what it came early; one that has not come when it should
    // ends the wait when it does.
    // With nothing due the wait sleeps its longest, unless news ends it;
    // it, too, sleeps only on the count it was planned on (a plan that
    // named none would never sleep once the device had counted at all).
    WaitPlan plan;
    const DeviceStream::Count c = device_->count();
    plan.counted = c.frames;
    if (until == pc::kNever) return plan;
    const pc::Nanos t = last_;
    const int rate = device_->rate();
    const Wall::time_point w = last_wall_;
    const pc::Nanos at = anchor_position_ + (until - anchor_time_);
    const pc::Nanos end = frames_to_nanos(c.frames, rate);
    const pc::Nanos stands = position(c, rate, w);
    const pc::Nanos lag = std::max<pc::Nanos>(anchor_time_ + stands - anchor_position_ - t, 0);
    if (at <= end) {
        // The catch-up runs kCatchUp times the wall clock's speed until it
        // meets the device, which moves as the wall clock does while it
        // crosses its burst.
        const bool moving = stands < end;
        const pc::Nanos ahead = until - t;
        pc::Nanos wall;
        if (!moving || ahead * (kCatchUp - 1) <= kCatchUp * lag)
            wall = (ahead + kCatchUp - 1) / kCatchUp;
        else
            wall = at - stands;
        plan.sleep = std::clamp<pc::Nanos>(wall, 0, kLongestSleep);
        // A callback that comes early puts the device ahead: the catch-up
        // changes the course from there.
        plan.target = c.frames + 1;
        plan.only_early = true;
        return plan;
    }
    const pc::Nanos burst = frames_to_nanos(c.burst, rate);
    const pc::Nanos since = std::chrono::duration_cast<std::chrono::nanoseconds>(w - c.at).count();
    const pc::Nanos expected = burst - since + (at - end);
    plan.target = nanos_to_frames(at, rate);
    if (c.burst > 0 && expected > 0 && lag == 0) {
        // A little longer, so that a callback that comes a little late (its
        // timing wavers by a fraction of a millisecond) is still there.
        plan.sleep = std::min(expected + kCallbackWaver, kLongestSleep);
        plan.only_early = true;
    }
    return plan;
}

void DevicePace::wait_until(pc::Nanos until) {
    pc::Nanos t = now();
    if (until <= t) return;
    if (on_wall_) {
        std::unique_lock lock(signal_->mutex);
        signal_->cv.wait_for(lock, std::chrono::nanoseconds(std::min(until - t, kLongestSleep)),
                             [&] { return signal_->woken; });
        signal_->woken = false;
        return;
    }
    DeviceStream* device = device_;
    const WaitPlan plan = plan_wait(until);
    device->wake_at(plan.target, plan.only_early);
    // A callback between the plan and the wake-up's setting: plan afresh.
    if (device->frames() == plan.counted) {
        std::unique_lock lock(signal_->mutex);
        signal_->cv.wait_for(lock, std::chrono::nanoseconds(plan.sleep), [&] {
            return signal_->woken || signal_->counted || (!plan.only_early && device->frames() >= plan.target);
        });
        signal_->woken = false;
        signal_->counted = false;
    }
    device->wake_never();
    watch_for_stall();
}

void DevicePace::wake() {
    {
        std::lock_guard lock(signal_->mutex);
        signal_->woken = true;
    }
    signal_->cv.notify_all();
}

}  // namespace host
