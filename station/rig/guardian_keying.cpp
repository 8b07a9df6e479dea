#include "station/rig/guardian_keying.h"

#include <algorithm>

namespace host {

namespace {

struct Stepping {
    GuardianStep step;
    GuardianState& s = step.state;

    void act(GuardianAction a) { step.actions.push_back(a); }
    void look_again_at(PttTime t) {
        if (!step.wake_at || t < *step.wake_at) step.wake_at = t;
    }
    // Released, or nothing of this run's to release.
    void release() {
        s.ordered = false;
        s.keyed_at.reset();
        act(s.may_be_keyed ? GuardianAction::release : GuardianAction::confirm_release);
    }
    // The terminal is gone and nothing of this run's is keyed.
    void done() {
        act(GuardianAction::say_done);
        act(GuardianAction::end);
    }
};

void order(Stepping& st, const GuardianOrder& o) {
    GuardianState& s = st.s;
    s.heard_at = o.now;
    if (!o.key) {
        st.release();
    } else if (!s.ordered) {
        s.ordered = true;
        s.keyed_at = o.now;
        s.may_be_keyed = true;
        st.act(GuardianAction::key);
    }
}

void set(Stepping& st, const GuardianSet& set) {
    GuardianState& s = st.s;
    if (set.key) return;  // a key the rig did not take is set again when it is back
    if (set.ok) {
        s.may_be_keyed = false;
        if (s.alone_since) st.done();
        return;
    }
    if (!s.alone_since) return;  // tried again when the rig is back
    if (!s.told_unconfirmed) {
        s.told_unconfirmed = true;
        st.act(GuardianAction::say_unconfirmed);
    }
    s.backoff = s.backoff.count() == 0 ? kGuardianFirstRetry : std::min(2 * s.backoff, kGuardianLongestRetry);
    const PttTime again = set.now + s.backoff;
    if (again > *s.alone_since + kGuardianLinger) {
        st.act(GuardianAction::end);  // given up: the rig stays as it is
        return;
    }
    s.retry_at = again;
    st.look_again_at(again);
}

// The terminal is there: a standing key is released past the timeout or
// when the terminal has been silent too long.
void tick_with_terminal(Stepping& st, std::chrono::milliseconds timeout, PttTime now) {
    GuardianState& s = st.s;
    if (!s.ordered) return;
    const PttTime timed_out = *s.keyed_at + timeout, unheard = s.heard_at + kGuardianSilence;
    if (now >= timed_out) {
        st.act(GuardianAction::say_timed_out);
        st.release();
    } else if (now >= unheard) {
        st.act(GuardianAction::say_unheard);
        st.release();
    } else {
        st.look_again_at(std::min(timed_out, unheard));
    }
}

void tick_alone(Stepping& st, PttTime now) {
    GuardianState& s = st.s;
    if (!s.retry_at) return;
    if (now >= *s.retry_at) {
        s.retry_at.reset();
        st.act(GuardianAction::release);
    } else {
        st.look_again_at(*s.retry_at);
    }
}

}  // namespace

GuardianStep guardian_transition(std::chrono::milliseconds timeout, const GuardianState& state,
                                 const GuardianEvent& event) {
    Stepping st{GuardianStep{state, {}, std::nullopt}};
    GuardianState& s = st.s;
    if (const auto* o = std::get_if<GuardianOrder>(&event)) {
        if (!s.alone_since) order(st, *o);
    } else if (const auto* heard = std::get_if<GuardianHeard>(&event)) {
        s.heard_at = heard->now;
    } else if (const auto* result = std::get_if<GuardianSet>(&event)) {
        set(st, *result);
    } else if (std::holds_alternative<GuardianBack>(event)) {
        if (s.alone_since) return st.step;  // the retries are the alone's own
        if (s.ordered)
            st.act(GuardianAction::key);
        else if (s.may_be_keyed)
            st.act(GuardianAction::release);
    } else if (const auto* alone = std::get_if<GuardianAlone>(&event)) {
        if (s.alone_since) return st.step;
        s.alone_since = alone->now;
        s.ordered = false;
        s.keyed_at.reset();
        if (s.may_be_keyed)
            st.act(GuardianAction::release);
        else
            st.done();
    } else if (const auto* tick = std::get_if<GuardianTick>(&event)) {
        if (s.alone_since)
            tick_alone(st, tick->now);
        else
            tick_with_terminal(st, timeout, tick->now);
    }
    return st.step;
}

}  // namespace host
