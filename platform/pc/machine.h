#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/audio_jack.h"
#include "platform/pc/clock.h"
#include "platform/pc/dma.h"
#include "platform/pc/faults.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/pic.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/publication.h"
#include "platform/pc/sound_card.h"
#include "platform/pc/speaker.h"
#include "platform/pc/time.h"
#include "platform/pc/vga.h"

namespace pc {

// The program called DOS exit: it ended with this status.
struct ProgramExit {
    int status;
};

// The PC was switched off from outside (the window closed, --max-seconds,
// a headless run in which nothing more can happen, or a simulated clock
// with nothing due).
struct PowerOff {
    int status;
    std::string reason;
};

// The CPU's part in interrupts: the interrupt flag and the vector table.
struct Cpu {
    using Handler = void (*)();
    bool interrupt_flag = true;
    // nullptr: the BIOS's own handler, which only ends the interrupt.
    std::array<Handler, 256> vectors{};
};

// Something outside the chips that wants to act at checkpoints on the
// program's thread: the script player, the window's screen hand-over, the
// headless run's watch for the moment nothing more can happen.
class MachineHook {
public:
    virtual ~MachineHook() = default;
    virtual void at_checkpoint(class Machine& machine) = 0;
    // When the hook next wants to act by itself, so that a simulated clock
    // can jump there.
    virtual Nanos next_event() const { return kNever; }
    // Whether the hook will never act again (a script used up).
    virtual bool used_up() const { return next_event() == kNever; }
    // Just before the idle call lets the PC's time pass until `next` (kNever:
    // nothing is due): a hook that knows nothing more can reach the program
    // switches the PC off here by throwing PowerOff (the headless run).
    virtual void before_wait(class Machine& machine, Nanos next) {
        (void)machine;
        (void)next;
    }
    // Whether the hook acts at a checkpoint only when the PC's time moved,
    // a key was stored or taken or a port was used (the script: its items
    // come at their time, a key when the buffer has room; a shot waits for
    // its time, not for the screen). While every hook does, and the clock is
    // simulated, a checkpoint that finds none of these skips the hooks and
    // the chips. A hook that reads something else (a device's state, the
    // screen) keeps every checkpoint coming.
    virtual bool acts_only_on_change() const { return false; }
};

// How far the machine has come, as a hook reads it before a wait to tell
// whether anything more can reach the program. Every count only grows.
struct Progress {
    uint64_t interrupts = 0;        // interrupts delivered to the program
    uint64_t screen = 0;            // the screen's generation: grows at every change
    Nanos last_sound = 0;           // when the card last played a sample other than silence
    bool input_exhausted = false;   // the input jack has nothing more than silence (or there is none)
    bool hooks_used_up = false;     // no hook will act again
};

struct MachineConfig {
    bool sound_card = true;
    SoundCardConfig card;
    std::unique_ptr<Clock> clock;  // default: simulated
    Nanos power_off_at = kNever;   // --max-seconds
    std::shared_ptr<InputJack> input;
    std::shared_ptr<OutputJack> output;
    std::shared_ptr<ConverterTap> tap;
    Faults faults;  // default: none
    // Where the machine publishes for its hosts; default: one of its own.
    // The host makes it when its clock or devices must read it too.
    std::shared_ptr<Publication> publication;
};

// The stand-in PC: owns every chip. Everything here runs on the program's
// thread; other threads reach it only through Clock::wake,
// request_power_off and hook_input_changed (keys from another thread are
// held by a hook, which types them on this one).
class Machine {
public:
    explicit Machine(MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the program runs on: the one made last that still exists.
    static Machine& current() {
        if (!current_) no_machine();
        return *current_;
    }
    static Machine* current_or_null() { return current_; }

    Nanos now() const { return now_; }
    Clock& clock() { return *clock_; }
    // The faults the chips show; a test may change them while the PC runs
    // (so the next checkpoint looks at everything again).
    Faults& faults() {
        bump();
        return faults_;
    }
    SoundCard* card() { return card_.get(); }
    Publication& publication() { return *publication_; }
    // Publishes everything now, held-back screen and dots included (at the
    // end of a run, so that a reader misses nothing).
    void publish_now();
    // Publishes the screen now, whether or not a host wants it, and gives
    // the picture published: 640x480 dots of 0x00RRGGBB, as the monitor
    // shows them, without the cursor (a script's shot).
    std::vector<uint32_t> screen_shot();
    // What a hook reads before a wait (see Progress).
    Progress progress() const;

    // A key typed at the keyboard, stored in the BIOS buffer at once, as
    // the keyboard interrupt stores it: false (nothing stored) while the
    // buffer is full. The program's thread (a hook).
    bool type_key(uint16_t code);

    // A port access from the program: a checkpoint, then the bus.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);

    // Brings the chips up to "now" and delivers a pending interrupt when the
    // flag and the interrupt controllers allow. Most of the program's calls
    // find nothing to do: on the simulated clock time stands still between
    // the card's blocks, so a checkpoint whose change count and interrupt
    // flag are where the last one left them returns at once, or, when the
    // screen was drawn on since, after seeing to the publication: the
    // screen's own generation says so, without the count, since the
    // receiver draws between nearly all its checkpoints and nothing but the
    // publication cares. One that finds the count moved looks closer (see
    // Quiet).
    //
    // On a clock of the host's, time passes without a change to count: a
    // run of quiet checkpoints reads it at every kStandingLooks-th and just
    // after every wait, and in between the time stands, for a few
    // microseconds of the program's work at most; a port used, a key or an
    // interrupt flag changed still looks in full at once.
    void checkpoint() {
        if (changes_.value() == quiet_.count && cpu.interrupt_flag == quiet_.interrupt_flag &&
            --standing_looks_ > 0) [[likely]] {
            if (vga.generation() != quiet_.screen) screen_changed();
            return;
        }
        checkpoint_changed();
    }
    // The idle call of every busy wait: lets time pass until something can
    // have changed (at the latest `deadline`), then a checkpoint.
    void idle(Nanos deadline = kNever);
    // Waits until the PC's time reaches `t` (delay, key waits with a bound).
    void wait_until(Nanos t);

    void add_hook(MachineHook* hook);
    void remove_hook(MachineHook* hook);

    // From any thread: switch off at the next checkpoint.
    void request_power_off(int status, const std::string& reason);
    // From any thread: something a hook acts on came from outside (keys
    // handed to a hook's queue), so the next checkpoint calls the hooks
    // even where it would otherwise find nothing changed. Whatever the hook
    // reads must be stored before this call.
    void hook_input_changed() {
        hook_inputs_.fetch_add(1, std::memory_order_release);
        changes_.bump_from_outside();
    }

private:
    Faults faults_;  // before the chips that hold it

public:
    PortBus bus;
    Memory memory{faults_};
    Cpu cpu;
    PicPair pic;
    DmaControllers dma{memory};
    Vga vga;
    Keyboard keyboard;
    Speaker speaker{now_};

private:
    // What a checkpoint in full saw as it began, so that the next can tell
    // that nothing changed since. `changes` adds up counts that only grow:
    // the machine's own (ports used, keys typed, faults handed out, hooks
    // added or removed, the card's direction published) with the keys
    // stored and taken and the hooks' inputs from outside. The screen's
    // generation is apart: a dot only needs publishing. The interrupt flag
    // is the CPU's, which tests set directly. `count` is the change count
    // when a checkpoint last found all of these as they are: never reached
    // while checkpoints may not be skipped.
    struct Quiet {
        uint64_t count = kNoCount;
        Nanos clock = -1;
        uint64_t changes = 0;
        uint64_t screen = 0;
        bool interrupt_flag = false;
        bool wants_screen = false, wants_dots = false;
    };
    static constexpr uint64_t kNoCount = ~uint64_t(0);
    uint64_t changes() const {
        return machine_changes_ + keyboard.keys_stored() + keyboard.taken().size() +
               hook_inputs_.load(std::memory_order_acquire);
    }
    Nanos simulated_now() const { return simulated_clock_ ? simulated_clock_->SimulatedClock::now() : -1; }
    Quiet seen() const {
        return {kNoCount,         simulated_now(), changes(), vga.generation(), cpu.interrupt_flag,
                publication_->wants_screen(), publication_->wants_dots()};
    }
    // All as the last checkpoint in full saw it but perhaps the screen.
    bool quiet() const {
        return may_skip_ && simulated_now() == quiet_.clock && changes() == quiet_.changes &&
               cpu.interrupt_flag == quiet_.interrupt_flag && !power_off_requested_.load(std::memory_order_relaxed) &&
               publication_->wants_screen() == quiet_.wants_screen &&
               publication_->wants_dots() == quiet_.wants_dots;
    }
    // The checkpoint once the change count moved (or the flag changed).
    void checkpoint_changed();
    // The checkpoint that finds only the screen changed: the publication
    // is seen to only when it would take anything (a host wants the
    // screen, or dots are due), which headless, with the dots just handed
    // over, is seldom.
    void screen_changed() {
        if (advancing_) return;
        quiet_.screen = vga.generation();
        if (publication_->drawing_due(now_, !painted_.empty())) publish_drawing();
    }
    void checkpoint_in_full();
    // A change of the machine's own.
    void bump() {
        ++machine_changes_;
        changes_.bump();
    }
    // What publish(false) does when only the screen changed: the card's
    // activity and the hosts' wishes are as the last publication saw them.
    void publish_drawing();
    // Whether checkpoints may be skipped: a simulated clock, and every hook
    // acts only on change.
    void decide_skipping();
    [[noreturn]] static void no_machine();
    static inline Machine* current_ = nullptr;

    void advance_chips();
    void publish(bool force);
    void deliver_interrupts();
    void bios_end_of_interrupt(int vector);
    Nanos next_event() const;
    // Grows whenever something a wait may be waiting for happens.
    uint64_t activity() const { return keyboard.keys_stored() + interrupts_delivered_; }

    Nanos now_ = 0;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<SoundCard> card_;
    std::shared_ptr<Publication> publication_;
    std::vector<PaintedDot> painted_;  // dots written since the last publication
    bool recording_dots_ = false;
    DotArea recording_area_;
    Nanos power_off_at_;
    std::vector<MachineHook*> hooks_;
    bool advancing_ = false;
    uint64_t interrupts_delivered_ = 0;
    std::atomic<bool> power_off_requested_{false};
    int power_off_status_ = 0;
    std::string power_off_reason_;
    std::mutex power_off_mutex_;
    Machine* previous_current_ = nullptr;
    SimulatedClock* simulated_clock_ = nullptr;  // the clock, when it is the simulated one
    bool may_skip_ = false;
    // Quiet checkpoints left before the next reads the clock (see checkpoint).
    static constexpr int64_t kStandingLooks = 16;
    int64_t standing_looks_ = 0;
    uint64_t machine_changes_ = 0;
    std::atomic<uint64_t> hook_inputs_{0};  // see hook_input_changed
    ChangeCount changes_;
    Quiet quiet_;
    std::shared_ptr<InputJack> input_;
};

}  // namespace pc
