#pragma once
// The keying of a transmission, as a function from what the push-to-talk
// has done and what it sees to what it does next. The card starts playing:
// the line is keyed and the gate opens after the lead, counted from the
// rig's confirmation (or from a bounded wait for it). The card stops: the
// line stays keyed until the last sample has left the playback device and
// the tail has passed. A transmission past the timeout is released until
// the card stops, and so is one the guardian released on its own. A guardian
// silent while keyed is ended. The guardian gone, nothing is keyed again:
// the terminal releases what this run may have keyed itself, the gate stays
// closed, and each transmission after that is said not to be sent.
//
// It reads no clock and touches no pipe, lock or thread: PushToTalk hands
// it the time and what it saw, carries out its actions and looks again when
// it says.
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace host {

struct PttTiming {
    std::chrono::milliseconds lead{50};     // keyed this long before the first sample
    std::chrono::milliseconds tail{20};     // held this long after the last
    std::chrono::seconds timeout{600};      // the longest transmission
};

// The playback device plays what it has taken for about this long after
// its queue is empty (its own buffer, one callback of at most 200 ms).
inline constexpr std::chrono::milliseconds kPttDeviceDrain{200};
// The gate opens after the lead even when the rig has not confirmed the key
// within this time: the samples then go to the device unkeyed.
inline constexpr std::chrono::milliseconds kPttKeyConfirmation{1000};
// While a transmission drains, the playback device's queue is looked at
// this often.
inline constexpr std::chrono::milliseconds kPttDrainPoll{5};
// While keyed, a guardian that has said nothing for this long (stopped,
// hung; it answers each "alive") is ended, and the terminal releases itself.
inline constexpr std::chrono::milliseconds kPttGuardianUnheard{5000};
// The guardian gone, a release the terminal could not make itself is tried
// again this often.
inline constexpr std::chrono::milliseconds kPttReleaseAgain{2000};

using PttTime = std::chrono::steady_clock::time_point;

// What the keying has done so far.
struct PttState {
    bool ordered = false;    // the last order to the guardian was ptt 1
    bool gate_open = false;  // samples pass the gate to the device
    bool latched = false;    // released by the timeout until the card stops
    // Ptt 1 was ordered and no ptt 0 confirmed since: this run may have the
    // rig keyed, and only then is a release of its own needed.
    bool may_be_keyed = false;
    bool alone = false;      // the guardian is gone: nothing is keyed from now on
    bool refused = false;    // alone, the card's transmission was said not to be sent
    bool ending_guardian = false;  // the silent guardian was ended; its answers end soon
    std::optional<PttTime> keyed_at{};      // when ptt 1 was ordered
    std::optional<PttTime> confirmed_at{};  // when the rig first said the line is set
    std::optional<PttTime> drained_at{};    // since when the last sample has left, the card stopped
    std::optional<PttTime> release_again_at{};  // alone: the terminal's own release is tried again then
    bool operator==(const PttState&) const = default;
};

// A look at the card and the device, each time the push-to-talk's thread
// wakes.
struct PttLook {
    PttTime now;
    bool playing = false;    // the card plays
    bool keys = false;       // a line is keyed (not vox)
    bool answering = false;  // the rig answers: its confirmation is worth waiting for
    // Filled in only when ptt_watches_drain says so: until a transmission
    // has begun, the device may still be being wired to the gate.
    bool drained = false;        // nothing held in the gate nor queued in the device
    bool device_drains = false;  // the device has a queue of its own, which plays on
    // When the guardian last said anything; none: not watched.
    std::optional<PttTime> guardian_heard_at{};
};
// The guardian says the line is set ("ptt 1").
struct PttConfirmed {
    PttTime now;
};
// The guardian says the line is released ("ptt 0").
struct PttReleaseConfirmed {};
// The guardian released the line on its own: the transmission passed the
// timeout, or the terminal said nothing for too long.
struct PttGuardianReleased {};
// The guardian's answers ended: nothing is keyed from now on.
struct PttGuardianGone {
    PttTime now;
};
// The terminal's own release (release_directly) was made, or failed.
struct PttReleasedDirectly {
    PttTime now;
    bool ok = false;
};
// The push-to-talk's thread ends.
struct PttStop {};
using PttEvent = std::variant<PttLook, PttConfirmed, PttReleaseConfirmed, PttGuardianReleased, PttGuardianGone,
                              PttReleasedDirectly, PttStop>;

enum class PttAction {
    key,           // order ptt 1
    release,       // order ptt 0
    open_gate,
    close_gate,
    timed_out,     // say that the timeout released the transmitter, and show it
    timeout_over,  // the card stopped: the timeout no longer shows
    guardian_released,  // say that the guardian released the transmitter, and show it as timed out
    keying_lost,        // say that nothing is keyed from now on
    release_directly,   // the terminal opens the rig itself and sets the line to 0
    not_sent,           // say that the card's transmission is not sent
    end_guardian,       // say that the guardian is silent, and end it (its answers then end)
};

struct PttStep {
    PttState state;
    std::vector<PttAction> actions;  // carried out in this order
    std::optional<PttTime> wake_at;  // look again by then; none: when woken
    bool operator==(const PttStep&) const = default;
};

PttStep ptt_transition(const PttTiming& timing, const PttState& state, const PttEvent& event);

// True when a look with the card `playing` needs the drain (PttLook's
// drained and device_drains).
bool ptt_watches_drain(const PttState& state, bool playing);

}  // namespace host
