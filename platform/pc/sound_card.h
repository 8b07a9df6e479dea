#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pc/audio_jack.h"
#include "platform/pc/dma.h"
#include "platform/pc/pic.h"
#include "platform/pc/port_bus.h"

namespace pc {

// What the card's jumpers and chip say about it.
struct SoundCardConfig {
    uint16_t base = 0x220;
    uint8_t interrupt_setup = 0x02;  // mixer 0x80: IRQ 5
    uint8_t dma_setup = 0x22;        // mixer 0x81: DMA 1 and DMA 5
    uint8_t version_major = 4;
    uint8_t version_minor = 5;
};

// The BLASTER variable's form, "A220 I5 D1 H5 T6"; nullopt when unreadable.
std::optional<SoundCardConfig> parse_blaster(const std::string& text);
// "4.05": what the DSP reports to command 0xE1 (major, then minor as a
// binary number written in decimal). False, and `config` untouched, when
// unreadable.
bool parse_dsp_version(const std::string& text, SoundCardConfig& config);

// A 16-bit sound card: its DSP and its mixer.
class SoundCard : public PortDevice {
public:
    SoundCard(const SoundCardConfig& config, DmaControllers& dma, PicPair& pic, const Nanos& now);
    void attach(PortBus& bus);
    void set_jacks(std::shared_ptr<InputJack> input, std::shared_ptr<OutputJack> output,
                   std::shared_ptr<ConverterTap> tap);

    // Moves the converters up to `now`, block by block: true when it stopped
    // at a block end (its interrupt raised) short of `now`, so that the
    // interrupt can be delivered before the next block moves.
    bool advance_to(Nanos now);
    // When the card next does something by itself (a block end, the reset
    // reply), or kNever.
    Nanos next_event() const;

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    const SoundCardConfig& config() const { return config_; }

private:
    SoundCardConfig config_;
    DmaControllers& dma_;
    PicPair& pic_;
    const Nanos& now_;
    std::shared_ptr<InputJack> input_;
    std::shared_ptr<OutputJack> output_;
    std::shared_ptr<ConverterTap> tap_;
};

}  // namespace pc
