#pragma once
// A recording's samples resampled ahead of the card, on a thread of their
// own: resampling a 48 kHz file down to the receiver's rate costs more than
// the PC's whole receive path, and on another core it costs the PC nothing
// while the card takes what is ready.
//
// The blocks are the ones the resampler would give if it were pulled on the
// caller's thread, block after block, so the samples are the same to the
// bit. A few blocks are made ahead; the thread then waits (using no CPU)
// until the caller takes one.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/resampler.h"

namespace host {

class ResampledReadAhead {
public:
    struct Block {
        std::vector<float> samples;
        // What `after_block` said just after the block was made, on the
        // thread that made it.
        int64_t note = 0;
    };

    // Pulls blocks of `block_size` samples from `resampler`, which draws on
    // `source`; both are the read-ahead's alone until it is destroyed.
    ResampledReadAhead(std::unique_ptr<Resampler> resampler, Resampler::Source& source, size_t block_size,
                       std::function<int64_t()> after_block);
    ~ResampledReadAhead();
    ResampledReadAhead(const ResampledReadAhead&) = delete;
    ResampledReadAhead& operator=(const ResampledReadAhead&) = delete;

    // The next block, waiting for it when it is not made yet; it stays as
    // it is until the following call. Throws what the resampler threw.
    const Block& next();

private:
    static constexpr size_t kBlocksAhead = 3;

    void run();

    std::unique_ptr<Resampler> resampler_;
    Resampler::Source& source_;
    std::function<int64_t()> after_block_;
    std::vector<Block> ring_;

    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t made_ = 0;       // blocks made so far
    uint64_t released_ = 0;   // blocks the caller is done with
    bool holding_ = false;    // the caller holds block released_
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace host
