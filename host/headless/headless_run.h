#pragma once
// A run without an operator: keys come only from the machine's hooks (the
// script), so once they are used up and the card brings nothing more,
// nothing new can reach the program, and the PC is switched off at its
// next wait instead of waiting for ever.
#include <cstdint>

#include "platform/pc/machine.h"

namespace host {

inline constexpr int kNothingMoreStatus = 3;
inline constexpr const char* kNothingMoreReason =
    "nothing more can happen: the script is used up and the PC waits for a key";

// Switches the PC off (PowerOff, kNothingMoreStatus) just before a wait
// once nothing more can reach the program: nothing at all is due, or every
// hook is used up while the card captures an input that has run out or
// plays the program's own sound, and that has come to its end.
class NothingMoreWatch : public pc::MachineHook {
public:
    void at_checkpoint(pc::Machine&) override {}
    bool acts_only_on_change() const override { return true; }
    void before_wait(pc::Machine& machine, pc::Nanos next) override;

private:
    bool nothing_more_can_come(pc::Machine& machine, pc::Nanos next);

    // Since when nothing more has come while the rest is used up: the
    // interrupts delivered then (capturing), or the screen's generation and
    // the output's last sound (playing). `since` is kNever while anything
    // more can still come.
    struct QuietMark {
        pc::Nanos since = pc::kNever;
        uint64_t interrupts = 0;
        uint64_t screen = 0;
        pc::Nanos last_sound = 0;
    } quiet_;
};

// Runs the program on the machine with the watch on it. ProgramExit and
// PowerOff go on to the caller.
void run_headless(pc::Machine& machine, void (*program)());

}  // namespace host
