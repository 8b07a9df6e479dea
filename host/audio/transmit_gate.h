#pragma once
// The gate between the card's output jack and the playback device while a
// push-to-talk line keys the transmitter: samples pass only once the
// transmitter is keyed and has had its lead time; until then they wait
// here, so that a transmission starts late but whole, never clipped.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace host {

class TransmitGate {
public:
    // Held samples are bounded; far more than a keying ever takes (the gate
    // opens after at most a second even when the rig does not answer).
    static constexpr size_t kMaxHeldSamples = 5 * 192000;

    // The push-to-talk's thread.
    void set_open(bool open) { open_.store(open, std::memory_order_release); }
    bool open() const { return open_.load(std::memory_order_acquire); }

    // The program's thread: samples for the device; `push` queues them
    // there. Held while the gate is closed, passed in order once it opens.
    template <class Push>
    void pass(const float* samples, size_t n, Push&& push) {
        std::lock_guard lock(mutex_);
        if (!open()) {
            size_t room = kMaxHeldSamples - std::min(kMaxHeldSamples, held_.size());
            held_.insert(held_.end(), samples, samples + std::min(n, room));
            return;
        }
        if (!held_.empty()) {
            push(held_.data(), held_.size());
            held_.clear();
        }
        push(samples, n);
    }

    // Any thread: samples held back.
    size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    // The device's queue, for the push-to-talk to see when the last sample
    // has left: set once by whoever wires the gate to the device.
    std::function<size_t()> device_queued;

private:
    std::atomic<bool> open_{false};
    mutable std::mutex mutex_;
    std::vector<float> held_;
};

}  // namespace host
