#pragma once
#include <atomic>
#include <cstdint>

namespace pc {

// A count that grows at every change a checkpoint must look at: the chips
// bump it (a key stored or taken, the simulated clock moved; the screen
// keeps a generation of its own), and so do the machine (a port used, faults handed out, hooks
// added or removed) and other threads (a power-off requested, a host's
// wishes for the publication). A checkpoint that finds it where the last
// one left it returns at once.
class ChangeCount {
public:
    // On the program's thread: a plain increment.
    void bump() { ++here_; }
    // From any other thread.
    void bump_from_outside() { outside_.fetch_add(1, std::memory_order_relaxed); }
    // On the program's thread. Both parts only grow, so their sum moves
    // whenever either does.
    uint64_t value() const { return here_ + outside_.load(std::memory_order_relaxed); }

private:
    uint64_t here_ = 0;
    std::atomic<uint64_t> outside_{0};
};

}  // namespace pc
