#include "platform/host/device_clock.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace host {

namespace {
// A wait with nothing due still ends now and then, so that a device that
// has stopped counting cannot hold the program beyond its power-off.
constexpr pc::Nanos kLongestSleep = 100 * pc::kNanosPerMs;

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
                       std::shared_ptr<WakeSignal> signal, std::function<WallClock::time_point()> wall)
    : capture_(std::move(capture)), playback_(std::move(playback)), signal_(std::move(signal)), wall_(std::move(wall)) {
    driver_ = capture_ ? capture_.get() : playback_.get();
    if (!driver_) throw std::logic_error("a device pace needs a device");
    anchor_on(driver_);
}

pc::Nanos DevicePace::position(const DeviceStream::Count& c, int rate) const {
    pc::Nanos burst = frames_to_nanos(c.burst, rate);
    pc::Nanos since = std::chrono::duration_cast<std::chrono::nanoseconds>(wall_() - c.at).count();
    return frames_to_nanos(c.frames, rate) - burst + std::clamp<pc::Nanos>(since, 0, burst);
}

pc::Nanos DevicePace::now() {
    pc::Nanos t;
    if (driver_)
        t = anchor_time_ + position(driver_->count(), driver_->rate()) - anchor_position_;
    else
        t = anchor_time_ + std::chrono::duration_cast<std::chrono::nanoseconds>(wall_() - anchor_wall_).count();
    last_ = std::max(last_, t);
    return last_;
}

// The PC's time goes on from where `stream` stands.
void DevicePace::anchor_on(DeviceStream* stream) {
    driver_ = stream;
    DeviceStream::Count c = stream->count();
    anchor_position_ = position(c, stream->rate());
    seen_frames_ = c.frames;
    seen_at_ = wall_();
}

bool DevicePace::hand_to(DeviceStream* stream) {
    if (!stream || stream == driver_) return false;
    if (!driver_ && stream == stalled_ && stream->frames() == stalled_frames_) return false;  // still stopped
    anchor_time_ = now();
    anchor_on(stream);
    return true;
}

void DevicePace::watch_for_stall() {
    int64_t frames = driver_->frames();
    Wall::time_point t = wall_();
    if (frames != seen_frames_) {
        seen_frames_ = frames;
        seen_at_ = t;
        return;
    }
    if (t - seen_at_ < std::chrono::duration<double>(kStallSeconds)) return;
    if (!stalled_)
        std::cerr << "zavuziza: the " << (driver_ == capture_.get() ? "capture" : "playback")
                  << " device has stopped; the PC keeps real time until it runs again\n";
    anchor_time_ = now();
    anchor_wall_ = t;
    stalled_ = driver_;
    stalled_frames_ = frames;
    driver_ = nullptr;
}

bool DevicePace::captured() {
    bool played = played_since_read_;
    played_since_read_ = false;
    return !played && hand_to(capture_.get());
}

bool DevicePace::played() {
    played_since_read_ = true;
    return hand_to(playback_.get());
}

void DevicePace::wait_until(pc::Nanos until) {
    pc::Nanos t = now();
    if (until <= t) return;
    if (!driver_) {
        std::unique_lock lock(signal_->mutex);
        signal_->cv.wait_for(lock, std::chrono::nanoseconds(std::min(until - t, kLongestSleep)),
                             [&] { return signal_->woken; });
        signal_->woken = false;
        return;
    }
    // The device must stand at `at`. When its latest burst reaches that
    // far, the wall clock ends the wait (an early callback only moves it
    // further); else the callback that brings its count there does, and
    // the next wait goes on by the wall clock. A burst used up with no
    // callback since moves only with the next callback.
    DeviceStream* device = driver_;
    const int rate = device->rate();
    int64_t target = std::numeric_limits<int64_t>::max();
    pc::Nanos sleep = kLongestSleep;
    if (until != pc::kNever) {
        pc::Nanos at = anchor_position_ + (until - anchor_time_);
        DeviceStream::Count c = device->count();
        pc::Nanos end = frames_to_nanos(c.frames, rate);
        pc::Nanos stands = position(c, rate);
        if (at <= end) {
            if (stands < end) sleep = std::clamp<pc::Nanos>(at - stands, 0, kLongestSleep);
            else target = c.frames + 1;
        } else {
            target = nanos_to_frames(at, rate);
        }
    }
    device->wake_at(target);
    {
        std::unique_lock lock(signal_->mutex);
        signal_->cv.wait_for(lock, std::chrono::nanoseconds(sleep),
                             [&] { return signal_->woken || device->frames() >= target; });
        signal_->woken = false;
    }
    device->wake_at(std::numeric_limits<int64_t>::max());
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
