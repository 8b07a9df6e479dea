#pragma once
// The guardian's own say over the line, as a function from what it has done
// and what it hears to what it does next. It keys and releases as the
// terminal orders, and releases on its own when the terminal cannot: a
// transmission past the timeout, a keyed terminal that has said nothing for
// a while (stopped, hung), and a terminal gone. Only what this run keyed is
// ever released: a line another program keyed on a shared rigctld is left
// alone. A release that fails once the terminal is gone is tried again,
// backing off, for a bounded time.
//
// Like ptt_transition it reads no clock and touches no pipe or rig: the
// guardian's loop hands it the time and what happened, sets the line and
// answers as it says.
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "station/rig/ptt_transition.h"

namespace host {

// While its line is keyed the terminal says so at least this often ("alive")...
inline constexpr std::chrono::milliseconds kPttHeartbeat{500};
// ...and the guardian releases it when it has heard nothing for this long.
inline constexpr std::chrono::milliseconds kGuardianSilence{3000};
// The guardian's timeout is the terminal's and this much more: the
// terminal's own comes first and says so; the guardian's is for a terminal
// that cannot.
inline constexpr std::chrono::milliseconds kGuardianTimeoutGrace{1000};
// The terminal gone, a failed release is tried again after the first wait,
// each wait twice the one before up to the longest, for the linger.
inline constexpr std::chrono::milliseconds kGuardianFirstRetry{250};
inline constexpr std::chrono::milliseconds kGuardianLongestRetry{8000};
inline constexpr std::chrono::seconds kGuardianLinger{90};

struct GuardianState {
    bool ordered = false;       // the terminal's last order was ptt 1, and it stands
    // A ptt 1 went to the rig (or was tried) and no ptt 0 was confirmed
    // since: only then is there anything of this run's to release.
    bool may_be_keyed = false;
    std::optional<PttTime> keyed_at{};     // when the standing order to key came
    PttTime heard_at{};                    // the terminal's last word
    std::optional<PttTime> alone_since{};  // the terminal's pipe closed
    bool told_unconfirmed = false;         // alone, the terminal was told a release failed
    std::optional<PttTime> retry_at{};     // alone: the release is tried again then
    std::chrono::milliseconds backoff{0};  // the wait before retry_at
    bool operator==(const GuardianState&) const = default;
};

// The terminal ordered "ptt 1" (key) or "ptt 0".
struct GuardianOrder {
    PttTime now;
    bool key = false;
};
// The terminal said something else ("alive").
struct GuardianHeard {
    PttTime now;
};
// Setting the line (key or release) was done: ok, or the rig did not take it.
struct GuardianSet {
    PttTime now;
    bool key = false;
    bool ok = false;
};
// The rig answers again after it had stopped: what it missed is set now.
struct GuardianBack {
    PttTime now;
};
// The terminal's pipe closed (or SIGTERM came).
struct GuardianAlone {
    PttTime now;
};
// A look at the clock, each time the guardian's loop wakes.
struct GuardianTick {
    PttTime now;
};
using GuardianEvent =
    std::variant<GuardianOrder, GuardianHeard, GuardianSet, GuardianBack, GuardianAlone, GuardianTick>;

enum class GuardianAction {
    key,                 // set the line to 1 (answered "ptt 1" when set)
    release,             // set the line to 0 (answered "ptt 0" when set)
    confirm_release,     // answer "ptt 0": nothing of this run's is keyed
    say_timed_out,       // answer that the guardian released: past the timeout
    say_unheard,         // answer that the guardian released: the terminal said nothing
    say_done,            // answer "done": nothing of this run's is keyed, the guardian ends
    say_unconfirmed,     // answer that the release failed and is tried on
    end,                 // the guardian closes the rig and ends
};

struct GuardianStep {
    GuardianState state;
    std::vector<GuardianAction> actions;  // carried out in this order
    std::optional<PttTime> wake_at;       // tick again by then; none: when something happens
    bool operator==(const GuardianStep&) const = default;
};

// `timeout` is the longest transmission, the grace included.
GuardianStep guardian_transition(std::chrono::milliseconds timeout, const GuardianState& state,
                                 const GuardianEvent& event);

}  // namespace host
