#include "platform/pc/sound_card.h"

#include <algorithm>

namespace pc {

namespace {

// Mixer 0x80 bits 0-3 and the AT interrupt each reaches: the bus's "IRQ 2"
// pin is wired to the slave's IR1, IRQ 9.
constexpr int kIrqOfSetupBit[4] = {9, 5, 7, 10};
// Mixer 0x81: bit n names DMA channel n (bits 2 and 4 reserved).
constexpr uint8_t kDma8Bits = 0x0B;
constexpr uint8_t kDma16Bits = 0xE0;

int lowest_bit(uint8_t bits) {
    for (int n = 0; n < 8; ++n)
        if (bits & (1 << n)) return n;
    return -1;
}

// What the card shows in bits 7-4 of mixer 0x82, by DSP version, as early and
// later boards were reported to; 0 for versions nobody reported.
uint8_t mixer_revision(uint8_t major, uint8_t minor) {
    if (major != 4) return 0x00;
    if (minor == 4) return 0x10;
    if (minor == 5) return 0x20;
    if (minor >= 11) return 0x80;
    return 0x00;
}

// Parameter bytes that follow a command byte. Commands of the older DSPs that
// this one does not carry out still take their parameters, so that those are
// not read as commands.
uint8_t parameter_count(uint8_t command) {
    if ((command & 0xF0) == 0xB0 || (command & 0xF0) == 0xC0) return (command & 1) ? 0 : 3;
    switch (command) {
    case 0x41:
    case 0x42:
        return 2;
    case 0x10:  // direct 8-bit output
    case 0x38:  // MIDI output
    case 0x40:  // time constant
    case 0xE0:  // identification
    case 0xE4:  // test register
        return 1;
    case 0x14:  // 8-bit single-cycle output
    case 0x16:
    case 0x17:
    case 0x24:  // 8-bit single-cycle input
    case 0x48:  // block size
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
    case 0x80:  // silence
        return 2;
    default:
        return 0;
    }
}

}  // namespace

SoundCard::SoundCard(const SoundCardConfig& config, DmaControllers& dma, PicPair& pic, Faults& faults)
    : config_(config),
      dma_(dma),
      pic_(pic),
      faults_(faults),
      mixer_(config.interrupt_setup, config.dma_setup, mixer_revision(config.version_major, config.version_minor)) {}

SoundCard::~SoundCard() {
    if (bus_) bus_->unmap(this);
}

void SoundCard::attach(PortBus& bus) {
    bus.map({config_.base, uint16_t(config_.base + 0xF)}, this);
    bus_ = &bus;
}

void SoundCard::set_jacks(std::shared_ptr<InputJack> input, std::shared_ptr<OutputJack> output,
                          std::shared_ptr<ConverterTap> tap) {
    input_ = std::move(input);
    output_ = std::move(output);
    tap_ = std::move(tap);
}

int SoundCard::irq() const {
    int bit = lowest_bit(uint8_t(mixer_.interrupt_setup & 0x0F));
    return bit < 0 ? -1 : kIrqOfSetupBit[bit];
}

int SoundCard::dma8() const { return lowest_bit(uint8_t(mixer_.dma_setup & kDma8Bits)); }

int SoundCard::dma16() const { return lowest_bit(uint8_t(mixer_.dma_setup & kDma16Bits)); }

// ---- Ports ----

uint8_t SoundCard::read_port(uint16_t port) {
    switch (port - config_.base) {
    case 0x0:
    case 0x2:
    case 0x8:
        return 0x00;  // FM status: timers idle
    case kMixerData:
        return mixer_.read(mixer_index_);
    case kReadData: {
        auto& out = dsp_.out;
        if (out.count > 0) {
            out.last = out.bytes[out.head];
            out.head = (out.head + 1) % out.bytes.size();
            --out.count;
        }
        return out.last;
    }
    case kWrite: {
        bool busy = dsp_.reset.phase != DspResetPhase::running || position_ < dsp_.busy_until;
        return busy ? 0xFF : 0x7F;
    }
    case kReadStatus:
        acknowledge(Mixer::kStatus8Bit);
        return dsp_.out.count > 0 ? 0xFF : 0x7F;
    case kAck16:
        acknowledge(Mixer::kStatus16Bit);
        return 0xFF;
    default:
        return 0xFF;
    }
}

void SoundCard::write_port(uint16_t port, uint8_t value) {
    switch (port - config_.base) {
    case kMixerAddress:
        mixer_index_ = value;
        return;
    case kMixerData:
        mixer_.write(mixer_index_, value);
        return;
    case kReset:
        reset_write(value);
        return;
    case kWrite:
        dsp_write(value);
        return;
    default:
        return;  // FM synthesizer and unused offsets
    }
}

// ---- DSP ----

void SoundCard::reset_write(uint8_t value) {
    bool bit = value & 1;
    DspReset next = dsp_reset_after_write(dsp_.reset, bit, position_);
    if (bit) {
        // Everything ends at once: no block interrupt, nothing pending.
        finish_transfer();
        dsp_.queued.reset();
        dsp_.in = {};
        dsp_.out.head = dsp_.out.count = 0;
        dsp_.rate_hz = kRateAfterResetHz;
        dsp_.speaker = false;
        dsp_.busy_until = 0;
        mixer_.interrupt_status &= uint8_t(~(Mixer::kStatus8Bit | Mixer::kStatus16Bit));
        update_line();
    }
    if (next.phase == DspResetPhase::starting && faults_.dsp_never_starts) next.ready_at = kNever;
    dsp_.reset = next;
}

void SoundCard::dsp_write(uint8_t value) {
    // In reset or starting up, the DSP takes nothing.
    if (dsp_.reset.phase != DspResetPhase::running) return;
    // A byte written while busy is taken all the same (the DSP holds it).
    dsp_.busy_until = position_ + kBusyAfterByte;
    auto& in = dsp_.in;
    if (in.need > 0) {
        in.params[in.have++] = value;
        if (in.have == in.need) {
            in.need = 0;
            execute(in.command);
        }
        return;
    }
    in.command = value;
    in.have = 0;
    in.need = parameter_count(value);
    if (in.need == 0) execute(value);
}

void SoundCard::execute(uint8_t command) {
    const auto& p = dsp_.in.params;
    Transfer& t = dsp_.transfer;
    if ((command & 0xF0) == 0xB0 || (command & 0xF0) == 0xC0) {
        if (!(command & 1)) transfer_command({command, p[0], uint16_t(p[1] | (p[2] << 8))});
        return;
    }
    switch (command) {
    case 0x41:  // output rate; the DSP keeps one rate for both directions
    case 0x42:  // input rate
        dsp_.rate_hz = std::clamp(int((p[0] << 8) | p[1]), kMinRateHz, kMaxRateHz);
        if (t.active) rebase(position_);
        return;
    case 0xD0: pause(false, true); return;
    case 0xD4: pause(false, false); return;
    case 0xD5: pause(true, true); return;
    case 0xD6: pause(true, false); return;
    case 0xD9:
    case 0x47:
        if (t.active && t.sixteen_bit) t.exit_at_block_end = command == 0xD9;
        return;
    case 0xDA:
    case 0x45:
        if (t.active && !t.sixteen_bit) t.exit_at_block_end = command == 0xDA;
        return;
    case 0xD1: dsp_.speaker = true; return;   // the speaker flag: on this DSP
    case 0xD3: dsp_.speaker = false; return;  // it does not switch the output
    case 0xD8:
        reply(dsp_.speaker ? 0xFF : 0x00);
        return;
    case 0xE1:
        reply(config_.version_major);
        push_output(config_.version_minor);
        return;
    default:
        return;  // not a command of this DSP: ignored
    }
}

void SoundCard::reply(uint8_t byte) {
    for (uint8_t b : faults_.dsp_leftover_bytes) push_output(b);
    faults_.dsp_leftover_bytes.clear();
    push_output(byte);
}

void SoundCard::push_output(uint8_t byte) {
    auto& out = dsp_.out;
    if (out.count == out.bytes.size()) return;  // full: the byte is lost
    out.bytes[(out.head + out.count) % out.bytes.size()] = byte;
    ++out.count;
}

// ---- Transfers ----

void SoundCard::transfer_command(const TransferCommand& c) {
    const Transfer& t = dsp_.transfer;
    // A command while a block is under way takes over at that block's end
    // (so a single-cycle command ends auto-init there and goes on with its
    // own block).
    if (t.active && !t.paused && !t.halted)
        dsp_.queued = c;
    else
        start_transfer(c, position_);
}

void SoundCard::start_transfer(const TransferCommand& c, Nanos at) {
    Transfer t;
    t.active = true;
    t.sixteen_bit = (c.command & 0xF0) == 0xB0;
    t.input = c.command & 0x08;
    t.auto_init = c.command & 0x04;
    t.stereo = c.mode & 0x20;
    t.is_signed = c.mode & 0x10;
    const uint32_t values = uint32_t(c.length) + 1;
    // A stereo frame is never split: an odd count rounds up to whole frames.
    t.block_frames = t.stereo ? (values + 1) / 2 : values;
    t.bytes_per_frame = (t.stereo ? 2 : 1) * (t.sixteen_bit ? 2 : 1);
    // 16-bit data goes over the 8-bit channel when 0x81 names no 16-bit one.
    t.channel = t.sixteen_bit && dma16() >= 0 ? dma16() : dma8();
    t.origin = at;
    dsp_.transfer = t;
    update_request();
}

void SoundCard::finish_transfer() {
    dsp_.transfer = {};
    update_request();
}

void SoundCard::pause(bool sixteen_bit, bool paused) {
    Transfer& t = dsp_.transfer;
    if (!t.active || t.sixteen_bit != sixteen_bit || t.paused == paused) return;
    t.paused = paused;
    if (!paused) rebase(position_);
    update_request();
}

void SoundCard::end_block(Nanos at) {
    Transfer& t = dsp_.transfer;
    const uint8_t bit = t.sixteen_bit ? Mixer::kStatus16Bit : Mixer::kStatus8Bit;
    const bool unacknowledged = mixer_.interrupt_status & bit;
    raise(bit);
    if (dsp_.queued) {
        TransferCommand c = *dsp_.queued;
        dsp_.queued.reset();
        start_transfer(c, at);
        return;
    }
    if (!t.auto_init || t.exit_at_block_end) {
        finish_transfer();
        return;
    }
    t.frames_done = 0;
    if (unacknowledged) {
        // This DSP will not run past an interrupt nobody took: it waits for
        // the acknowledge, and the pending interrupt stands for both blocks.
        t.halted = true;
        update_request();
    }
}

void SoundCard::acknowledge(uint8_t status_bit) {
    if (!(mixer_.interrupt_status & status_bit)) return;
    mixer_.interrupt_status &= uint8_t(~status_bit);
    update_line();
    Transfer& t = dsp_.transfer;
    const uint8_t own = t.sixteen_bit ? Mixer::kStatus16Bit : Mixer::kStatus8Bit;
    if (t.active && t.halted && status_bit == own) {
        t.halted = false;
        rebase(position_);
        update_request();
    }
}

void SoundCard::raise(uint8_t status_bit) {
    mixer_.interrupt_status |= status_bit;
    update_line();
}

void SoundCard::update_line() {
    bool high = mixer_.interrupt_status & 0x07;
    if (high == irq_.high) return;
    irq_.high = high;
    if (const int line = irq(); line >= 0) pic_.set_irq(line, high);
}

void SoundCard::update_request() {
    int want = moving() ? dsp_.transfer.channel : -1;
    if (want == drq_.channel) return;
    if (drq_.channel >= 0) dma_.set_request(drq_.channel, false);
    if (want >= 0) dma_.set_request(want, true);
    drq_.channel = want;
}

CardActivity SoundCard::activity() const {
    const Transfer& t = dsp_.transfer;
    if (!t.active || t.paused) return {};
    return {t.input ? CardDirection::capturing : CardDirection::playing, dsp_.rate_hz};
}

bool SoundCard::moving() const {
    const Transfer& t = dsp_.transfer;
    return t.active && !t.paused && !t.halted && t.channel >= 0;
}

void SoundCard::rebase(Nanos at) {
    dsp_.transfer.origin = at;
    dsp_.transfer.frames_since_origin = 0;
}

uint64_t SoundCard::frames_due(Nanos t) const {
    const Nanos elapsed = t - dsp_.transfer.origin;
    if (elapsed != due_memo_.elapsed_ns || dsp_.rate_hz != due_memo_.rate_hz)
        due_memo_ = {elapsed, dsp_.rate_hz, frames_due_after(elapsed, uint32_t(dsp_.rate_hz))};
    return due_memo_.frames;
}

Nanos SoundCard::frame_time(uint64_t frames) const {
    return dsp_.transfer.origin + frame_due_ns(frames, uint32_t(dsp_.rate_hz));
}

bool SoundCard::advance_to(Nanos now) {
    if (now < position_) now = position_;
    DspReset r = dsp_reset_after_time(dsp_.reset, now);
    if (r != dsp_.reset) {
        dsp_.reset = r;
        reply(0xAA);
    }
    while (moving()) {
        Transfer& t = dsp_.transfer;
        const DmaDirection direction = t.input ? DmaDirection::to_memory : DmaDirection::from_memory;
        const uint64_t due = frames_due(now) - t.frames_since_origin;
        const uint64_t want = std::min<uint64_t>(due, t.block_frames - t.frames_done);
        if (want == 0) break;
        const size_t ready = dma_.ready_units(t.channel, direction);
        const uint64_t ready_frames = ready == DmaControllers::kUnlimited
                                          ? want
                                          : ready * DmaControllers::unit_bytes(t.channel) / t.bytes_per_frame;
        const size_t n = size_t(std::min<uint64_t>({want, ready_frames, kChunkFrames}));
        if (n == 0) {
            // A masked channel stalls the converter; it starts again from
            // the moment the channel serves it.
            rebase(now);
            break;
        }
        if (t.input)
            capture_frames(n);
        else
            play_frames(n);
        t.frames_since_origin += n;
        t.frames_done += uint32_t(n);
        if (t.frames_done == t.block_frames) {
            const Nanos end = frame_time(t.frames_since_origin);
            position_ = end;
            end_block(end);
            if (end < now) return true;
            break;
        }
        if (n == ready_frames && n < want) {
            rebase(now);
            break;
        }
    }
    position_ = now;
    return false;
}

Nanos SoundCard::next_event() const {
    Nanos next = kNever;
    if (dsp_.busy_until > position_) next = dsp_.busy_until;
    if (dsp_.reset.phase == DspResetPhase::starting) next = std::min(next, dsp_.reset.ready_at);
    if (moving()) {
        const Transfer& t = dsp_.transfer;
        const DmaDirection direction = t.input ? DmaDirection::to_memory : DmaDirection::from_memory;
        if (dma_.ready_units(t.channel, direction) > 0)
            next = std::min(next, frame_time(t.frames_since_origin + (t.block_frames - t.frames_done)));
    }
    return next;
}

void SoundCard::capture_frames(size_t n) {
    const Transfer& t = dsp_.transfer;
    const int rate = dsp_.rate_hz;
    if (input_)
        input_->read(rate, mic_.data(), n);
    else
        std::fill_n(mic_.data(), n, 0.0f);
    mixer_.record(mic_.data(), n, rate, left_.data(), t.stereo ? right_.data() : nullptr);
    if (!t.stereo) {
        // Mono, as the receiver captures: loops the compiler makes vector
        // code of.
        if (t.sixteen_bit) {
            const uint16_t flip16 = t.is_signed ? 0x0000 : 0x8000;
            for (size_t i = 0; i < n; ++i) {
                const uint16_t w = uint16_t(uint16_t(left_[i]) ^ flip16);
                bytes_[2 * i] = uint8_t(w);
                bytes_[2 * i + 1] = uint8_t(w >> 8);
            }
        } else {
            const uint8_t flip8 = t.is_signed ? 0x00 : 0x80;
            for (size_t i = 0; i < n; ++i) bytes_[i] = uint8_t((uint16_t(left_[i]) >> 8) ^ flip8);
        }
    } else {
        capture_stereo_bytes(n);
    }
    const size_t units = n * t.bytes_per_frame / DmaControllers::unit_bytes(t.channel);
    dma_.transfer(t.channel, DmaDirection::to_memory, bytes_.data(), units);
}

void SoundCard::capture_stereo_bytes(size_t n) {
    const Transfer& t = dsp_.transfer;
    uint8_t* b = bytes_.data();
    const uint16_t flip16 = t.is_signed ? 0x0000 : 0x8000;
    const uint8_t flip8 = t.is_signed ? 0x00 : 0x80;
    for (size_t i = 0; i < n; ++i) {
        for (int side = 0; side < 2; ++side) {
            const uint16_t v = uint16_t((side ? right_ : left_)[i]);
            if (t.sixteen_bit) {
                const uint16_t w = uint16_t(v ^ flip16);
                *b++ = uint8_t(w);
                *b++ = uint8_t(w >> 8);
            } else {
                *b++ = uint8_t((v >> 8) ^ flip8);
            }
        }
    }
}

void SoundCard::play_frames(size_t n) {
    const Transfer& t = dsp_.transfer;
    const int rate = dsp_.rate_hz;
    const size_t units = n * t.bytes_per_frame / DmaControllers::unit_bytes(t.channel);
    dma_.transfer(t.channel, DmaDirection::from_memory, bytes_.data(), units);
    // The output jack is mono: it gets the left value of a stereo frame.
    const uint16_t flip16 = t.is_signed ? 0x0000 : 0x8000;
    const uint8_t flip8 = t.is_signed ? 0x00 : 0x80;
    const size_t step = t.bytes_per_frame;
    const uint8_t* b = bytes_.data();
    for (size_t i = 0; i < n; ++i, b += step) {
        if (t.sixteen_bit)
            left_[i] = int16_t(uint16_t((b[0] | (b[1] << 8)) ^ flip16));
        else
            left_[i] = int16_t(uint16_t(uint8_t(b[0] ^ flip8) << 8));
    }
    if (std::any_of(left_.begin(), left_.begin() + std::ptrdiff_t(n), [](int16_t v) { return v != 0; }))
        last_sound_at_ = position_;
    if (tap_) tap_->converted(rate, left_.data(), n);
    // The microphone's output switch passes the input jack to the output.
    const float* mic = nullptr;
    if (input_ && (mixer_.read(Mixer::kOutputSwitches) & Mixer::kSwitchMic)) {
        input_->read(rate, mic_.data(), n);
        mic = mic_.data();
    }
    if (output_) {
        mixer_.play(left_.data(), mic, n, rate, out_.data());
        output_->write(rate, out_.data(), n);
    }
}

}  // namespace pc
