#include "platform/pc/sound_card.h"

namespace pc {

std::optional<SoundCardConfig> parse_blaster(const std::string&) { return SoundCardConfig{}; }

SoundCard::SoundCard(const SoundCardConfig& config, DmaControllers& dma, PicPair& pic, const Nanos& now)
    : config_(config), dma_(dma), pic_(pic), now_(now) {}
void SoundCard::attach(PortBus&) {}
void SoundCard::set_jacks(std::shared_ptr<InputJack> input, std::shared_ptr<OutputJack> output,
                          std::shared_ptr<ConverterTap> tap) {
    input_ = std::move(input);
    output_ = std::move(output);
    tap_ = std::move(tap);
}
bool SoundCard::advance_to(Nanos) { return false; }
Nanos SoundCard::next_event() const { return kNever; }
uint8_t SoundCard::read_port(uint16_t) { return 0xFF; }
void SoundCard::write_port(uint16_t, uint8_t) {}

}  // namespace pc
