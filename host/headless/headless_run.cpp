#include "host/headless/headless_run.h"

namespace host {

void NothingMoreWatch::before_wait(pc::Machine& machine, pc::Nanos next) {
    if (nothing_more_can_come(machine, next)) throw pc::PowerOff{kNothingMoreStatus, kNothingMoreReason};
}

bool NothingMoreWatch::nothing_more_can_come(pc::Machine& machine, pc::Nanos next) {
    if (next == pc::kNever) return true;  // nothing at all is due
    // While the card captures, the input jack's sound reaches the program;
    // while it plays, the program's own output goes on.
    const pc::Progress progress = machine.progress();
    const pc::CardDirection direction = machine.publication().card_direction();
    const bool capturing = direction == pc::CardDirection::capturing && progress.input_exhausted;
    const bool playing = direction == pc::CardDirection::playing;
    const bool used_up = (capturing || playing) && progress.hooks_used_up;
    const QuietMark now_seen{machine.now(), progress.interrupts, progress.screen, progress.last_sound};
    if (!used_up || (playing && (quiet_.screen != now_seen.screen || quiet_.last_sound != now_seen.last_sound)))
        quiet_ = {};
    if (!used_up) return false;
    if (quiet_.since == pc::kNever) quiet_ = now_seen;
    if (capturing) {
        // The input's last sample has reached the screen: the block that
        // holds it has ended, its interrupt has handed it to the program,
        // and the program has painted it before waiting again. One block
        // end more covers a program that works a block behind the card;
        // counted in blocks, it holds whatever the block size or rate.
        return progress.interrupts >= quiet_.interrupts + 2;
    }
    // A transmission is in progress while sound goes out or the screen
    // changes: a program still sending redraws what is left to send at
    // least once a character (0.4 s), spaces included. A second of silence
    // with the screen standing still is well past that.
    return machine.now() - quiet_.since >= pc::kNanosPerSecond;
}

void run_headless(pc::Machine& machine, void (*program)()) {
    NothingMoreWatch watch;
    machine.add_hook(&watch);
    struct Unhook {
        pc::Machine& machine;
        NothingMoreWatch& watch;
        ~Unhook() { machine.remove_hook(&watch); }
    } unhook{machine, watch};
    program();
}

}  // namespace host
