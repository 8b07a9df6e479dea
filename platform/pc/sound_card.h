#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/pc/audio_jack.h"
#include "platform/pc/dma.h"
#include "platform/pc/faults.h"
#include "platform/pc/mixer.h"
#include "platform/pc/pic.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/publication.h"
#include "platform/pc/time.h"

namespace pc {

// What the card's jumpers and chip say about it.
struct SoundCardConfig {
    uint16_t base = 0x220;
    uint8_t interrupt_setup = 0x02;  // mixer 0x80: IRQ 5
    uint8_t dma_setup = 0x22;        // mixer 0x81: DMA 1 and DMA 5
    uint8_t version_major = 4;
    uint8_t version_minor = 5;
};

// The DSP's reset handshake: writing 1 to base+6 holds the DSP in reset;
// writing 0 then lets it start up, and kResetReplyDelay later it is running
// and puts 0xAA into its output buffer.
enum class DspResetPhase : uint8_t { running, held, starting };
struct DspReset {
    DspResetPhase phase = DspResetPhase::running;
    Nanos ready_at = 0;  // when starting: the moment the DSP runs again
    bool operator==(const DspReset&) const = default;
};
inline constexpr Nanos kResetReplyDelay = 100 * kNanosPerUs;
// Bit 0 of a write to base+6 at `now`.
constexpr DspReset dsp_reset_after_write(DspReset s, bool reset_bit, Nanos now) {
    if (reset_bit) return {DspResetPhase::held, 0};
    if (s.phase == DspResetPhase::held) return {DspResetPhase::starting, now + kResetReplyDelay};
    return s;  // 0 without a 1 before it changes nothing
}
// Time passing: the start-up ends at ready_at.
constexpr DspReset dsp_reset_after_time(DspReset s, Nanos now) {
    if (s.phase == DspResetPhase::starting && now >= s.ready_at) return {DspResetPhase::running, 0};
    return s;
}

// The converters' timeline: frame n of a transfer (n = 1, 2, ...) is
// converted n / rate seconds after the transfer's origin, rounded up to the
// nanosecond. Split into whole seconds and the rest, every product fits 64
// bits at the card's rates (the rest x rate < 1e9 x 45000), so the results
// are exact at any time without 128-bit arithmetic.
constexpr Nanos frame_due_ns(uint64_t frame, uint32_t rate_hz) {
    const uint64_t seconds = frame / rate_hz, rest = frame % rate_hz;
    return Nanos(seconds * kNanosPerSecond + (rest * kNanosPerSecond + rate_hz - 1) / rate_hz);
}
// How many frames have been converted `elapsed_ns` after the origin.
constexpr uint64_t frames_due_after(Nanos elapsed_ns, uint32_t rate_hz) {
    if (elapsed_ns <= 0) return 0;
    const uint64_t seconds = uint64_t(elapsed_ns) / kNanosPerSecond, rest = uint64_t(elapsed_ns) % kNanosPerSecond;
    return seconds * rate_hz + rest * rate_hz / kNanosPerSecond;
}

// A 16-bit sound card at config.base..base+0xF: its DSP (reset handshake,
// commands, converters moving samples through the DMA controllers, block
// interrupts) and its CT1745 mixer.
//
// Time: sample frame n of a transfer (n = 1, 2, ...) is converted at
// origin + n / rate (frame_due_ns), in exact integer nanoseconds from the
// moment the transfer started (or resumed after a pause, a stall or a rate
// change), so a long run does not drift. A block ends with the conversion of
// its last frame.
//
// Faults (the DSP's leftover bytes, a DSP that never starts) come from the
// machine's Faults, read when they would happen.
class SoundCard : public PortDevice {
public:
    static constexpr int kMinRateHz = 5000;
    static constexpr int kMaxRateHz = 45000;
    static constexpr int kRateAfterResetHz = 11025;
    // How long the DSP stays busy (2xC bit 7) after taking a byte.
    static constexpr Nanos kBusyAfterByte = 1500;
    static constexpr size_t kOutputBufferBytes = 64;

    // The card powers on with the machine, at time 0.
    SoundCard(const SoundCardConfig& config, DmaControllers& dma, PicPair& pic, Faults& faults);
    ~SoundCard() override;
    void attach(PortBus& bus);
    void set_jacks(std::shared_ptr<InputJack> input, std::shared_ptr<OutputJack> output,
                   std::shared_ptr<ConverterTap> tap);

    // Moves the converters up to `now`, block by block: true when it stopped
    // at a block end (its interrupt raised) short of `now`, so that the
    // interrupt can be delivered before the next block moves.
    bool advance_to(Nanos now);
    // When the card next does something by itself (a block end, the reset
    // reply, the end of busy), or kNever.
    Nanos next_event() const;

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    const SoundCardConfig& config() const { return config_; }
    Mixer& mixer() { return mixer_; }
    const Mixer& mixer() const { return mixer_; }
    int rate_hz() const { return dsp_.rate_hz; }
    bool transfer_running() const { return dsp_.transfer.active; }
    // Capturing or playing while a transfer runs and is not paused.
    CardActivity activity() const;
    // When the converter last played a sample other than silence.
    Nanos last_sound_at() const { return last_sound_at_; }
    // The AT interrupt the card's line reaches (mixer 0x80), or -1.
    int irq() const;
    // The DMA channels that mixer 0x81 names, or -1.
    int dma8() const;
    int dma16() const;

private:
    // Offsets from the base.
    static constexpr uint16_t kMixerAddress = 0x4, kMixerData = 0x5, kReset = 0x6, kReadData = 0xA,
                              kWrite = 0xC, kReadStatus = 0xE, kAck16 = 0xF;
    static constexpr size_t kChunkFrames = 512;

    struct TransferCommand {
        uint8_t command = 0;
        uint8_t mode = 0;
        uint16_t length = 0;  // samples - 1
    };
    struct Transfer {
        bool active = false;
        bool sixteen_bit = false;  // 0xBx (else 0xCx)
        bool input = false;
        bool auto_init = false;
        bool stereo = false;
        bool is_signed = false;
        bool paused = false;
        bool halted = false;            // a block end met an unacknowledged interrupt
        bool exit_at_block_end = false; // 0xD9 / 0xDA
        int channel = -1;
        uint32_t block_frames = 0;
        uint32_t frames_done = 0;       // in the current block
        uint32_t bytes_per_frame = 0;
        Nanos origin = 0;               // the timeline: frame k is due at origin + k / rate
        uint64_t frames_since_origin = 0;
    };
    struct Dsp {
        DspReset reset;
        Nanos busy_until = 0;
        struct {
            uint8_t command = 0;
            uint8_t need = 0;
            uint8_t have = 0;
            std::array<uint8_t, 3> params{};
        } in;
        struct {
            std::array<uint8_t, kOutputBufferBytes> bytes{};
            size_t head = 0;
            size_t count = 0;
            uint8_t last = 0xFF;  // what 2xA gives with nothing buffered
        } out;
        int rate_hz = kRateAfterResetHz;
        bool speaker = false;
        Transfer transfer;
        std::optional<TransferCommand> queued;  // takes over at the current block's end
    };

    void reset_write(uint8_t value);
    void dsp_write(uint8_t value);
    void execute(uint8_t command);
    void start_transfer(const TransferCommand& c, Nanos at);
    void transfer_command(const TransferCommand& c);
    void pause(bool sixteen_bit, bool paused);
    void end_block(Nanos at);
    void finish_transfer();
    void acknowledge(uint8_t status_bit);
    void raise(uint8_t status_bit);
    void update_line();
    void update_request();
    void rebase(Nanos at);
    bool moving() const;
    uint64_t frames_due(Nanos t) const;
    Nanos frame_time(uint64_t frames_since_origin) const;
    void capture_frames(size_t frames);
    // Stereo frames captured, as the DMA moves them.
    void capture_stereo_bytes(size_t frames);
    void play_frames(size_t frames);
    void reply(uint8_t byte);
    void push_output(uint8_t byte);

    SoundCardConfig config_;
    DmaControllers& dma_;
    PicPair& pic_;
    Faults& faults_;
    PortBus* bus_ = nullptr;
    uint8_t mixer_index_ = 0;
    // The card's own time: "now" after a catch-up, or the end of the block
    // whose interrupt is being delivered; port accesses happen at this time.
    Nanos position_ = 0;
    // The last answer of frames_due: most checkpoints come at the time of
    // the one before, and the division is the dearest part of one.
    struct DueMemo {
        Nanos elapsed_ns = 0;
        int rate_hz = 0;
        uint64_t frames = 0;
    };
    mutable DueMemo due_memo_;
    Dsp dsp_;
    Mixer mixer_;
    // The card's interrupt line, wired to the AT interrupt that mixer 0x80
    // names (irq()), and its DMA request.
    struct {
        bool high = false;  // driven while 0x82 shows an interrupt
    } irq_;
    struct {
        int channel = -1;  // the channel whose DREQ the card holds, or -1
    } drq_;
    std::shared_ptr<InputJack> input_;
    std::shared_ptr<OutputJack> output_;
    std::shared_ptr<ConverterTap> tap_;
    Nanos last_sound_at_ = 0;
    // Work space for one run of frames.
    std::array<float, kChunkFrames> mic_{};
    std::array<int16_t, kChunkFrames> left_{};
    std::array<int16_t, kChunkFrames> right_{};
    std::array<float, kChunkFrames> out_{};
    std::array<uint8_t, kChunkFrames * 4> bytes_{};
};

}  // namespace pc
