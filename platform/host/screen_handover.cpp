/*
 * Moves the screen from the program's thread to its readers in two hops, both made by
 * bring_up_to_date: at_checkpoint fills shared_ from the machine, and take fills a reader's own
 * VGA from shared_. Each hop has its own record of row generations, so a reader that missed
 * several hand-overs still gets the rows it lacks. Readers compare serial_ before locking, so a
 * call with nothing new does not touch the mutex.
 */
#include "platform/host/screen_handover.h"

#include <cstring>

namespace host {

void ScreenHandover::at_checkpoint(pc::Machine& machine) {
    uint64_t generation = machine.vga.generation();
    if (generation == copied_generation_) return;
    pc::Nanos now = machine.now();
    if (now < next_copy_at_) {
        // Too soon after the last hand-over; next_event brings the idle call
        // back here in time, so the last change before a long wait is shown.
        pending_ = true;
        // copied_generation_ stays as it was, so the next checkpoint still sees the change.
        return;
    }
    copied_generation_ = generation;
    next_copy_at_ = now + interval_;
    // With the default times, a copy at 100 ms allows the next from 116 ms and makes a pending
    // change due at 150 ms.
    latest_copy_at_ = now + latest_;
    pending_ = false;
    {
        std::lock_guard lock(mutex_);
        bring_up_to_date(machine.vga, shared_, shared_rows_.rows, nullptr);
        serial_.fetch_add(1, std::memory_order_release);
    }
    // The lock is released by now, so the callback may itself call take.
    if (on_new_copy) on_new_copy();
}

pc::Nanos ScreenHandover::next_event() const { return pending_ ? latest_copy_at_ : pc::kNever; }

bool ScreenHandover::take(pc::Vga& vga, Reader& reader, std::vector<bool>* changed_rows) {
    if (serial_.load(std::memory_order_acquire) == reader.serial) return false;
    std::lock_guard lock(mutex_);
    bring_up_to_date(shared_, vga, reader.rows, changed_rows);
    // Relaxed is enough here: serial_ is raised only under the mutex held here.
    reader.serial = serial_.load(std::memory_order_relaxed);
    return true;
}

void ScreenHandover::bring_up_to_date(const pc::Vga& from, pc::Vga& to,
                                      std::array<uint64_t, pc::Vga::kHeight>& rows,
                                      std::vector<bool>* changed_rows) {
    using pc::Vga;
    if (to.mode() != from.mode()) {
        to.set_mode(from.mode());
        // Forgets the recorded rows, so that the loop below copies the whole picture in the new
        // mode.
        rows.fill(~uint64_t(0));
    }
    for (int y = 0; y < Vga::kHeight; ++y) {
        uint64_t g = from.row_generation(y);
        if (g == rows[y]) continue;
        std::memcpy(to.pixel_row(y), from.pixel_row(y), Vga::kWidth);
        rows[y] = g;
        if (changed_rows) (*changed_rows)[y] = true;
    }
    // The rest is small: taken whole every time.
    for (int r = 0; r < Vga::kRows; ++r)
        for (int c = 0; c < Vga::kColumns; ++c) to.cell(c, r) = from.cell(c, r);
    to.set_cursor(from.cursor_column(), from.cursor_row());
    for (int i = 0; i < 16; ++i) to.set_palette(i, from.palette(i));
    for (int i = 0; i < 256; ++i) {
        const Vga::Rgb6& v = from.dac(i);
        to.set_dac(i, v[0], v[1], v[2]);
    }
}

}  // namespace host
