#include "platform/pc/machine.h"

#include <algorithm>
#include <typeinfo>

namespace pc {

Machine::Machine(MachineConfig config)
    : faults_(std::move(config.faults)),
      clock_(config.clock ? std::move(config.clock) : std::make_unique<SimulatedClock>()),
      publication_(config.publication ? std::move(config.publication) : std::make_shared<Publication>()),
      power_off_at_(config.power_off_at),
      input_(config.input) {
    pic.attach(bus);
    dma.attach(bus);
    speaker.attach(bus);
    speaker.listener = [this](bool on, double frequency_hz) { publication_->publish_speaker({on, frequency_hz}); };
    if (config.sound_card) {
        card_ = std::make_unique<SoundCard>(config.card, dma, pic, faults_);
        card_->set_jacks(config.input, config.output, config.tap);
        card_->attach(bus);
    }
    if (typeid(*clock_) == typeid(SimulatedClock)) simulated_clock_ = static_cast<SimulatedClock*>(clock_.get());
    if (simulated_clock_) simulated_clock_->count_changes_in(&changes_);
    keyboard.count_changes_in(&changes_);
    publication_->count_changes_in(&changes_);
    decide_skipping();
    previous_current_ = current_;
    current_ = this;
}

Machine::~Machine() {
    vga.record_dots(nullptr, nullptr);
    publication_->stop_counting_changes_in(&changes_);
    if (current_ == this) current_ = previous_current_;
}

void Machine::no_machine() { throw std::logic_error("no PC is switched on"); }

// Every chip on the bus changes through its ports (a read may change one
// too: it takes a byte, or acknowledges an interrupt).
uint8_t Machine::in(uint16_t port) {
    checkpoint();
    bump();
    return bus.read(port, now_);
}

void Machine::out(uint16_t port, uint8_t value) {
    checkpoint();
    bump();
    bus.write(port, value, now_);
    // An unmask or an end of interrupt lets a held request in at once, as
    // the CPU takes it after the OUT instruction.
    if (!advancing_) deliver_interrupts();
}

// A port access of a handler during catch-up (advancing_) finds no
// checkpoint at all. The count is read before anything is looked at: a
// change after it makes the next checkpoint look again.
void Machine::checkpoint_changed() {
    if (advancing_) return;
    const uint64_t count = changes_.value();
    if (!quiet() || standing_looks_ <= 0) return checkpoint_in_full();
    if (vga.generation() != quiet_.screen) screen_changed();
    if (may_skip_) quiet_.count = count;
}

void Machine::checkpoint_in_full() {
    if (power_off_requested_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(power_off_mutex_);
        throw PowerOff{power_off_status_, power_off_reason_};
    }
    Nanos t = clock_->now();
    if (t > now_) now_ = t;
    if (now_ >= power_off_at_) {
        now_ = power_off_at_;
        throw PowerOff{3, "the PC's time is up (--max-seconds)"};
    }
    // What the hooks and the chips start from: whatever they change makes
    // the next checkpoint look again.
    const uint64_t count = changes_.value();
    quiet_ = seen();
    if (may_skip_) quiet_.count = count;
    // The simulated clock counts its own moves: its time never needs a look.
    standing_looks_ = simulated_clock_ ? INT64_MAX : kStandingLooks;
    for (size_t i = 0; i < hooks_.size(); ++i) hooks_[i]->at_checkpoint(*this);
    advance_chips();
    publish(false);
}

void Machine::publish(bool force) {
    const bool want_dots = publication_->wants_dots();
    const DotArea area = publication_->dots_area();
    if (want_dots != recording_dots_ || area != recording_area_) {
        recording_dots_ = want_dots;
        recording_area_ = area;
        vga.record_dots(want_dots ? &painted_ : nullptr, &now_, area);
    }
    const CardDirection direction = publication_->card_direction();
    publication_->publish_card(card_ ? card_->activity() : CardActivity{}, now_);
    // A hook may act on the direction published (the playback device's
    // rest): the next checkpoint calls the hooks.
    if (publication_->card_direction() != direction) bump();
    publication_->publish_screen(vga, now_, force);
    publication_->publish_dots(painted_, now_, force);
}

void Machine::publish_drawing() {
    publication_->publish_screen(vga, now_, false);
    publication_->publish_dots(painted_, now_, false);
}

void Machine::publish_now() { publish(true); }

std::vector<uint32_t> Machine::screen_shot() {
    publication_->publish_screen_for_shot(vga, now_);
    return publication_->screen_dots();
}

Progress Machine::progress() const {
    Progress p;
    p.interrupts = interrupts_delivered_;
    p.screen = vga.generation();
    p.last_sound = card_ ? card_->last_sound_at() : 0;
    p.input_exhausted = !input_ || input_->exhausted();
    p.hooks_used_up = std::all_of(hooks_.begin(), hooks_.end(), [](const MachineHook* h) { return h->used_up(); });
    return p;
}

bool Machine::type_key(uint16_t code) {
    bump();
    return keyboard.push(code);
}

void Machine::advance_chips() {
    advancing_ = true;
    try {
        // Block by block, each block's interrupt delivered before the next
        // block moves, as on a PC that never missed a checkpoint.
        if (card_)
            while (card_->advance_to(now_)) deliver_interrupts();
        deliver_interrupts();
    } catch (...) {
        advancing_ = false;
        throw;
    }
    advancing_ = false;
}

void Machine::deliver_interrupts() {
    while (cpu.interrupt_flag && pic.interrupt_pending()) {
        int vector = pic.acknowledge();
        if (vector < 0) break;
        ++interrupts_delivered_;
        // The CPU enters the handler with interrupts off; IRET restores the
        // flag it pushed, which was set.
        cpu.interrupt_flag = false;
        struct RestoreFlag {
            Cpu& cpu;
            ~RestoreFlag() { cpu.interrupt_flag = true; }
        } restore{cpu};
        if (Cpu::Handler h = cpu.vectors[vector])
            h();
        else
            bios_end_of_interrupt(vector);
    }
}

void Machine::bios_end_of_interrupt(int vector) {
    if (vector >= 0x70 && vector < 0x78) bus.write(0xA0, 0x20, now_);
    bus.write(0x20, 0x20, now_);
}

Nanos Machine::next_event() const {
    Nanos next = power_off_at_;
    if (card_) next = std::min(next, card_->next_event());
    next = std::min(next, publication_->screen_due());
    for (const MachineHook* h : hooks_) next = std::min(next, h->next_event());
    return next;
}

void Machine::idle(Nanos deadline) {
    // What the caller waits for may come with this checkpoint (a key from
    // the script, an interrupt): then it looks again before time passes.
    uint64_t before = activity();
    checkpoint();
    if (activity() != before) return;
    Nanos next = std::min(deadline, next_event());
    if (next <= now_) return;
    for (size_t i = 0; i < hooks_.size(); ++i) hooks_[i]->before_wait(*this, next);
    // A simulated clock moves only to what is due: with nothing due it
    // would never move again, and neither would the program.
    if (next == kNever && clock_->simulated())
        throw PowerOff{3, "nothing more can happen: nothing is due on the PC's simulated clock"};
    clock_->wait_until(next);
    standing_looks_ = 0;  // the wait's end is seen at once
    checkpoint();
}

void Machine::wait_until(Nanos t) {
    while (now_ < t) idle(t);
}

void Machine::add_hook(MachineHook* hook) {
    hooks_.push_back(hook);
    decide_skipping();
}

void Machine::remove_hook(MachineHook* hook) {
    std::erase(hooks_, hook);
    decide_skipping();
}

void Machine::decide_skipping() {
    bump();
    may_skip_ = std::all_of(hooks_.begin(), hooks_.end(), [](const MachineHook* h) { return h->acts_only_on_change(); });
}

void Machine::request_power_off(int status, const std::string& reason) {
    {
        std::lock_guard lock(power_off_mutex_);
        power_off_status_ = status;
        power_off_reason_ = reason;
    }
    power_off_requested_.store(true);
    changes_.bump_from_outside();
    clock_->wake();
}

}  // namespace pc
