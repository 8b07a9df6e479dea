#pragma once
// The reader's latest lines of text as the page shows them: added on the
// reader's thread, taken by the web server's.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class ReadText {
public:
    // The page's scroll-back.
    static constexpr size_t kLines = 200;

    // Any thread.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        if (lines_.size() > kLines) lines_.pop_front();
        ++serial_;
    }
    // The lines added after the first `seen` (all that are kept when more
    // came since), and how many were added in all.
    std::vector<std::string> since(uint64_t seen, uint64_t& serial) const {
        std::lock_guard lock(mutex_);
        serial = serial_;
        const uint64_t fresh = std::min<uint64_t>(serial_ - std::min(seen, serial_), lines_.size());
        return {lines_.end() - std::ptrdiff_t(fresh), lines_.end()};
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    uint64_t serial_ = 0;
};

}  // namespace host
