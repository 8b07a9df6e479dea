#include "station/rig/ptt_transition.h"

#include <algorithm>

namespace host {

namespace {

// The step being made: the state it leaves, what is done, and the earliest
// of the times to look again.
struct Stepping {
    const PttTiming& timing;
    PttStep step;
    PttState& s = step.state;

    void act(PttAction a) { step.actions.push_back(a); }
    void look_again_at(PttTime t) {
        if (!step.wake_at || t < *step.wake_at) step.wake_at = t;
    }
    void order_key(PttTime now) {
        s.keyed_at = now;
        s.confirmed_at.reset();
        s.gate_open = false;
        act(PttAction::close_gate);
        s.ordered = true;
        s.may_be_keyed = true;
        act(PttAction::key);
    }
    void order_release() {
        s.ordered = false;
        act(PttAction::release);
    }
    void set_gate(bool open) {
        s.gate_open = open;
        act(open ? PttAction::open_gate : PttAction::close_gate);
    }
};

// Keyed and its lead passed; or, with the rig answering, its confirmation
// waited for (bounded); or nothing to wait for.
PttTime gate_opens_at(const PttTiming& timing, const PttState& s, bool answering) {
    if (s.confirmed_at) return *s.confirmed_at + timing.lead;
    if (answering) return *s.keyed_at + kPttKeyConfirmation + timing.lead;
    return *s.keyed_at + timing.lead;
}

// The card plays and the line is keyed for it.
void transmitting(Stepping& st, const PttLook& look) {
    PttState& s = st.s;
    s.drained_at.reset();
    if (!s.ordered) st.order_key(look.now);
    if (!s.gate_open) {
        const PttTime opens = gate_opens_at(st.timing, s, look.answering);
        if (look.now >= opens)
            st.set_gate(true);
        else
            st.look_again_at(opens);
    }
    const PttTime ends = *s.keyed_at + st.timing.timeout;
    if (look.now >= ends) {
        st.order_release();
        st.set_gate(true);  // the card goes on; the transmitter is released
        s.latched = true;
        st.act(PttAction::timed_out);
    } else {
        st.look_again_at(ends);
    }
}

// The card has stopped: the last samples leave the device, then the tail.
void stopped(Stepping& st, const PttLook& look) {
    PttState& s = st.s;
    if (s.latched) {
        s.latched = false;
        st.act(PttAction::timeout_over);
    }
    if (!s.ordered) return;
    if (!look.drained) {
        s.drained_at.reset();
        st.look_again_at(look.now + kPttDrainPoll);
        return;
    }
    if (!s.drained_at) s.drained_at = look.now;
    const auto allowance = look.device_drains ? kPttDeviceDrain : std::chrono::milliseconds(0);
    const PttTime release = *s.drained_at + allowance + st.timing.tail;
    if (look.now >= release) {
        st.order_release();
        st.set_gate(false);
        s.drained_at.reset();
    } else {
        st.look_again_at(release);
    }
}

// The guardian is gone: the terminal's own release until it is made, and
// each transmission said not to be sent; the gate stays closed.
void alone(Stepping& st, const PttLook& look) {
    PttState& s = st.s;
    if (look.playing && !s.refused) st.act(PttAction::not_sent);
    s.refused = look.playing;
    if (!s.may_be_keyed || !s.release_again_at) return;
    if (look.now >= *s.release_again_at) {
        s.release_again_at.reset();
        st.act(PttAction::release_directly);
    } else {
        st.look_again_at(*s.release_again_at);
    }
}

// Keyed, the guardian is heard from; the silence counts from the keying at
// the earliest, as a guardian says nothing unasked while its rig is idle.
void watch_guardian(Stepping& st, const PttLook& look) {
    if (st.s.ending_guardian) return;
    const PttTime heard = std::max(*look.guardian_heard_at, *st.s.keyed_at);
    if (look.now >= heard + kPttGuardianUnheard) {
        st.s.ending_guardian = true;
        st.act(PttAction::end_guardian);
    } else {
        st.look_again_at(heard + kPttGuardianUnheard);
    }
}

void guardian_gone(Stepping& st) {
    PttState& s = st.s;
    s.alone = true;
    s.ordered = false;
    s.drained_at.reset();
    st.set_gate(false);
    if (s.latched) {
        s.latched = false;
        st.act(PttAction::timeout_over);
    }
    st.act(PttAction::keying_lost);
    if (s.may_be_keyed) st.act(PttAction::release_directly);
}

}  // namespace

PttStep ptt_transition(const PttTiming& timing, const PttState& state, const PttEvent& event) {
    Stepping st{timing, PttStep{state, {}, std::nullopt}};
    PttState& s = st.s;
    if (const auto* look = std::get_if<PttLook>(&event)) {
        if (s.alone)
            alone(st, *look);
        else if (look->playing && !s.latched && look->keys)
            transmitting(st, *look);
        else if (!look->playing)
            stopped(st, *look);
        if (!s.alone && s.ordered && look->guardian_heard_at) watch_guardian(st, *look);
    } else if (const auto* confirmed = std::get_if<PttConfirmed>(&event)) {
        // The first confirmation of this keying counts; a repeat changes
        // nothing, and one while nothing is ordered confirms nothing.
        if (s.ordered && !s.confirmed_at) s.confirmed_at = confirmed->now;
    } else if (std::holds_alternative<PttReleaseConfirmed>(event)) {
        // A release confirmed after the next keying was ordered confirms
        // the one before it.
        if (!s.ordered) s.may_be_keyed = false;
    } else if (std::holds_alternative<PttGuardianReleased>(event)) {
        // As the timeout: the card goes on unkeyed until it stops.
        if (s.ordered) {
            s.ordered = false;
            st.set_gate(true);
            s.latched = true;
            st.act(PttAction::guardian_released);
        }
    } else if (std::holds_alternative<PttGuardianGone>(event)) {
        if (!s.alone) guardian_gone(st);
    } else if (const auto* released = std::get_if<PttReleasedDirectly>(&event)) {
        if (released->ok)
            s.may_be_keyed = false;
        else
            s.release_again_at = released->now + kPttReleaseAgain;
    } else if (std::holds_alternative<PttStop>(event)) {
        if (s.ordered) st.order_release();
    }
    return st.step;
}

bool ptt_watches_drain(const PttState& state, bool playing) { return !playing && state.ordered; }

}  // namespace host
