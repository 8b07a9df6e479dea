#pragma once
// The keys typed in the window on their way to the BIOS buffer. The buffer
// holds 15 keys, and the program may take them slower than an operator
// types (the transmit screen takes one a character it sends): the keyboard
// interrupt would drop what finds the buffer full, so the window holds them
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
    // Window's thread: the keys go after those still held, and a wait of
    // the program's ends for them.
    void post(pc::Machine& machine, const std::vector<uint16_t>& codes);
    // Program's thread: into the buffer while it has room.
    void at_checkpoint(pc::Machine& machine) override;

private:
    mutable std::mutex mutex_;
    std::deque<uint16_t> held_;  // guarded by mutex_
    // How many are held, so that a checkpoint with none takes no lock.
    std::atomic<size_t> count_{0};
};

}  // namespace host
