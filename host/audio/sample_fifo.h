#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// A bounded lock-free queue of samples between exactly one producer thread
// and exactly one consumer thread (an audio callback and the program). The
// producer owns `written_`, the consumer `read_`; each reads the other's
// with acquire ordering, so the samples between them are visible. Neither
// side ever waits or allocates.
class SampleFifo {
public:
    // Holds at least `capacity` samples (rounded up to a power of two).
    explicit SampleFifo(size_t capacity) {
        size_t size = 1;
        while (size < capacity) size <<= 1;
        buffer_.resize(size);
        mask_ = size - 1;
    }

    size_t capacity() const { return buffer_.size(); }

    // Either side: how many samples are queued now.
    size_t size() const {
        return static_cast<size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }

    // Producer: queues what fits; returns how many.
    size_t push(const float* in, size_t n) {
        uint64_t w = written_.load(std::memory_order_relaxed);
        uint64_t r = read_.load(std::memory_order_acquire);
        n = std::min<size_t>(n, capacity() - static_cast<size_t>(w - r));
        for (size_t i = 0; i < n; ++i) buffer_[(w + i) & mask_] = in[i];
        written_.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: takes up to `n` samples; returns how many.
    size_t pop(float* out, size_t n) {
        uint64_t r = read_.load(std::memory_order_relaxed);
        uint64_t w = written_.load(std::memory_order_acquire);
        n = std::min<size_t>(n, static_cast<size_t>(w - r));
        for (size_t i = 0; i < n; ++i) out[i] = buffer_[(r + i) & mask_];
        read_.store(r + n, std::memory_order_release);
        return n;
    }

    // Consumer: drops up to `n` of the oldest samples.
    size_t discard(size_t n) {
        uint64_t r = read_.load(std::memory_order_relaxed);
        uint64_t w = written_.load(std::memory_order_acquire);
        n = std::min<size_t>(n, static_cast<size_t>(w - r));
        read_.store(r + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<float> buffer_;
    size_t mask_ = 0;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
};

}  // namespace host
