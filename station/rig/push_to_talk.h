#pragma once
// Push-to-talk follows the card's output: keyed when the card starts
// playing, released once playback has stopped, the last sample has left the
// playback device, and the tail has passed. The rig's frequency and mode
// come along while a rig is attached.
//
// Everything that talks to the rig runs on a thread of this class's own and
// in the guardian process behind it, never on the program's thread: a slow
// or dead rig never stalls the PC. The program's thread only hands over the
// card's direction. When to key, open the gate and release is
// ptt_transition's to say; the thread looks, waits and carries it out, and
// while keyed tells the guardian it is alive. Should the guardian end, the
// terminal releases what it keyed itself, and keys nothing more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/rig/ptt_transition.h"
#include "station/rig/rig_guardian.h"
#include "station/rig/rig_status.h"
#include "host/audio/transmit_gate.h"
#include "platform/pc/publication.h"

namespace host {

class PushToTalk {
public:
    // How long the device plays on after its queue is empty.
    static constexpr std::chrono::milliseconds kDeviceDrain = kPttDeviceDrain;

    // Starts the guardian and waits (bounded) until the rig is open. Throws
    // HostError naming the rig and hamlib's reason when it cannot be.
    PushToTalk(const RigSettings& settings, PttTiming timing, std::ostream& err);
    // finish(), unless it was called.
    ~PushToTalk();
    PushToTalk(const PushToTalk&) = delete;
    PushToTalk& operator=(const PushToTalk&) = delete;

    // The program's thread (the publication's on_card): the card's new
    // direction.
    void card_changed(const pc::CardState& state);

    // Null when nothing is keyed (vox): samples go straight to the device.
    TransmitGate* gate() { return keys_.load() ? &gate_ : nullptr; }

    // Releases the transmitter and waits (bounded) for the guardian to say
    // so. False when keying failed: the guardian ended during the run, or
    // the release was not confirmed (each said on the error stream; the
    // guardian then goes on trying without the terminal).
    bool finish();

    RigStatus status() const;
    // `notify` is called on this class's thread when the status changed
    // (the window puts it into its title). Any thread may set it; the
    // thread runs from the constructor on, so the rig may have answered
    // already: `notify` is called at once, on the setting thread, with the
    // status as it stands, and never sees a report older than one it saw.
    void on_status(std::function<void(const RigStatus&)> notify);

private:
    using Clock = std::chrono::steady_clock;
    void run();
    std::optional<PttLook> look() const;  // none once stopping
    std::optional<Clock::time_point> step(const PttEvent& event);
    void carry_out(PttAction action);
    void release_directly();
    bool hear_the_end();
    bool listen(int wait_ms);             // false when the wait fails
    void read_answers();
    void guardian_ended();
    void handle_answer(const std::string& line);
    void set_timed_out(bool timed_out);
    void changed();

    RigSettings settings_;
    PttTiming timing_;
    std::ostream& err_;
    GuardianProcess guardian_;
    std::atomic<bool> keys_{false};  // the guardian keys a line (not vox)
    TransmitGate gate_;
    int wake_[2] = {-1, -1};  // a pipe that wakes the thread

    std::mutex notify_mutex_;
    std::function<void(const RigStatus&)> notify_;  // under notify_mutex_

    mutable std::mutex mutex_;
    // Under the lock.
    bool playing_ = false;
    RigStatus status_;
    bool told_lost_ = false;

    // The thread's own.
    PttState keying_;
    bool guardian_gone_ = false;
    std::string answers_;
    Clock::time_point guardian_heard_at_ = Clock::now();  // its last answer
    std::thread thread_;
    bool stopping_ = false;
    size_t carried_out_ = 0;  // actions so far

    // The program's thread's, once the thread has ended.
    std::optional<bool> finished_;  // finish()'s answer
};

}  // namespace host
