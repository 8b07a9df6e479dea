#pragma once
// The keys typed in the window or on the web page on their way to the BIOS
// buffer. The buffer
// holds 15 keys, and the program may take them slower than an operator
// types (the transmit screen takes one a character it sends): the keyboard
// interrupt would drop what finds the buffer full, so the host holds them
// and hands them on as the program frees room, as the script does. Only the
// program's own limits (its 78-character line) drop keys then.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/pc/machine.h"

namespace host {

class KeyQueue : public pc::MachineHook {
public:
    // The host's thread: the keys go after those still held, and a wait of
    // the program's ends for them.
    void post(pc::Machine& machine, const std::vector<uint16_t>& codes);
    // The host's thread: the keys still held are forgotten (an operator
    // who is gone types nothing more).
    void clear();
    // Any thread: how many are held.
    size_t held() const { return count_.load(std::memory_order_acquire); }
    // Program's thread: into the buffer while it has room.
    void at_checkpoint(pc::Machine& machine) override;
    // An operator may type at any time: a run without an end of its own
    // goes on for them.
    bool used_up() const override { return false; }
    // It types only when keys were posted (post tells the machine) or the
    // program took one from a full buffer.
    bool acts_only_on_change() const override { return true; }

private:
    mutable std::mutex mutex_;
    std::deque<uint16_t> held_;  // guarded by mutex_
    // How many are held, so that a checkpoint with none takes no lock.
    std::atomic<size_t> count_{0};
};

}  // namespace host
