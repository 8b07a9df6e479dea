#pragma once
// The machine's hand-over copy of the screen. On the program's thread, at a
// checkpoint, at most once per interval of the PC's time and only when the
// VGA changed, the VGA's state is brought into a shared copy under a short
// lock: only the rows of dots that changed since the last hand-over, and the
// small rest (text cells, cursor, palette, colour table) whole. A reader on
// any thread takes what changed into a VGA of its own, also under the lock,
// and draws from that without holding it.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/pc/machine.h"

namespace host {

class ScreenHandover : public pc::MachineHook {
public:
    static constexpr pc::Nanos kInterval = 16 * pc::kNanosPerMs;
    // A change that came too soon goes with the first checkpoint after the
    // interval; should the program wait instead, its idle call comes back
    // for the change this long after the last copy at the latest. Longer
    // than a capture block (33 ms at 7843 Hz), so that a program that wakes
    // for its blocks anyway is not woken twice as often for the screen.
    static constexpr pc::Nanos kLatest = 50 * pc::kNanosPerMs;

    // What one reader has taken so far.
    struct Reader {
        uint64_t serial = 0;
        std::array<uint64_t, pc::Vga::kHeight> rows;  // the shared copy's row generations when taken
        Reader() { rows.fill(~uint64_t(0)); }
    };

    explicit ScreenHandover(pc::Nanos interval = kInterval, pc::Nanos latest = kLatest)
        : interval_(interval), latest_(latest) {}

    // Program thread.
    void at_checkpoint(pc::Machine& machine) override;
    pc::Nanos next_event() const override;

    // Called on the program's thread after each hand-over (the window wakes
    // its event loop with it). Set before the program starts.
    std::function<void()> on_new_copy;

    // Any thread: brings `vga` up to the newest hand-over. False when there
    // is nothing new for this reader. Otherwise true, and `changed_rows`
    // (when given, 480 entries) is set for every row of dots copied; the
    // others are as the reader had them.
    bool take(pc::Vga& vga, Reader& reader, std::vector<bool>* changed_rows = nullptr);

    // How many hand-overs were made so far.
    uint64_t serial() const { return serial_.load(std::memory_order_acquire); }

private:
    // Makes `to` show what `from` shows; `rows` records which row
    // generations of `from` that `to` already holds.
    static void bring_up_to_date(const pc::Vga& from, pc::Vga& to, std::array<uint64_t, pc::Vga::kHeight>& rows,
                                 std::vector<bool>* changed_rows);

    const pc::Nanos interval_;
    const pc::Nanos latest_;
    // Program thread only.
    uint64_t copied_generation_ = ~uint64_t(0);
    pc::Nanos next_copy_at_ = 0;
    pc::Nanos latest_copy_at_ = 0;
    bool pending_ = false;  // a change seen but not yet handed over
    // Under the lock (the row record is the program thread's, but it
    // belongs with the copy it describes).
    std::mutex mutex_;
    pc::Vga shared_;
    Reader shared_rows_;
    std::atomic<uint64_t> serial_{0};
};

}  // namespace host
