/*
 * A worker thread resamples into a ring of blocks while next hands them out in order. made_ and
 * released_ only grow, and their difference is the blocks in use. Both change under the mutex, as
 * do the stop and failure states, and one condition variable serves both sides.
 */
#include "host/audio/resampled_read_ahead.h"

namespace host {

ResampledReadAhead::ResampledReadAhead(std::unique_ptr<Resampler> resampler, Resampler::Source& source,
                                       size_t block_size, std::function<int64_t()> after_block)
    : resampler_(std::move(resampler)), source_(source), after_block_(std::move(after_block)), ring_(kBlocksAhead) {
    for (Block& b : ring_) b.samples.resize(block_size);
    thread_ = std::thread([this] { run(); });
}

ResampledReadAhead::~ResampledReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void ResampledReadAhead::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        // The block the caller holds is never written over.
        cv_.wait(lock, [&] { return stop_ || made_ - released_ < kBlocksAhead; });
        if (stop_) return;
        Block& block = ring_[made_ % kBlocksAhead];
        // Resampling runs unlocked so that next can take ready blocks meanwhile; this slot stays
        // out of its reach until made_ grows.
        lock.unlock();
        try {
            resampler_->pull(source_, block.samples.data(), block.samples.size());
            block.note = after_block_();
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            cv_.notify_all();
            return;
        }
        lock.lock();
        ++made_;
        cv_.notify_all();
    }
}

const ResampledReadAhead::Block& ResampledReadAhead::next() {
    std::unique_lock lock(mutex_);
    if (holding_) {
        ++released_;
        holding_ = false;
        cv_.notify_all();
    }
    cv_.wait(lock, [&] { return made_ > released_ || failure_; });
    // Blocks finished before a failure are still handed out; only then does this throw, and again
    // on later calls.
    if (made_ == released_) std::rethrow_exception(failure_);
    holding_ = true;
    return ring_[released_ % kBlocksAhead];
}

}  // namespace host
