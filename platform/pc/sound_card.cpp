#include "platform/pc/sound_card.h"

namespace pc {

namespace {

// A whole number in `base` that fills `text` and does not exceed `limit`.
std::optional<unsigned> parse_number(const std::string& text, int base, unsigned limit) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : 99;
        if (digit >= base) return std::nullopt;
        value = value * unsigned(base) + unsigned(digit);
    }
    if (value > limit) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SoundCardConfig> parse_blaster(const std::string& text) {
    // Register 0x80's bit for each interrupt line the card can use (IRQ 9 is
    // the AT's name for the ISA pin 2), and 0x81's for each DMA channel.
    struct Bit {
        unsigned number;
        uint8_t bit;
    };
    static constexpr Bit kIrqBits[] = {{2, 0x01}, {9, 0x01}, {5, 0x02}, {7, 0x04}, {10, 0x08}};
    static constexpr Bit kDma8Bits[] = {{0, 0x01}, {1, 0x02}, {3, 0x08}};
    static constexpr Bit kDma16Bits[] = {{5, 0x20}, {6, 0x40}, {7, 0x80}};
    auto bit_of = [](const auto& table, unsigned n) -> std::optional<uint8_t> {
        for (const Bit& b : table)
            if (b.number == n) return b.bit;
        return std::nullopt;
    };

    SoundCardConfig config;
    config.interrupt_setup = 0;
    config.dma_setup = 0;
    bool have_base = false;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        size_t end = text.find_first_of(" \t", i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        i = end;
        char letter = char(word[0] & ~0x20);
        std::string value = word.substr(1);
        std::optional<uint8_t> bit;
        switch (letter) {
        case 'A': {
            auto base = parse_number(value, 16, 0x3F0);
            if (!base) return std::nullopt;
            config.base = uint16_t(*base);
            have_base = true;
            break;
        }
        case 'I':
            if (auto n = parse_number(value, 10, 15)) bit = bit_of(kIrqBits, *n);
            if (!bit) return std::nullopt;
            config.interrupt_setup = *bit;
            break;
        case 'D':
            if (auto n = parse_number(value, 10, 7)) bit = bit_of(kDma8Bits, *n);
            if (!bit) return std::nullopt;
            config.dma_setup = uint8_t((config.dma_setup & 0xE0) | *bit);
            break;
        case 'H':
            if (auto n = parse_number(value, 10, 7)) bit = bit_of(kDma16Bits, *n);
            if (!bit) return std::nullopt;
            config.dma_setup = uint8_t((config.dma_setup & 0x0F) | *bit);
            break;
        case 'T':
        case 'M':
        case 'P':
        case 'E':
            // Card type, MIDI and wave-table ports: nothing here depends on them.
            if (!parse_number(value, 16, 0xFFFF)) return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
    }
    if (!have_base) return std::nullopt;
    return config;
}

bool parse_dsp_version(const std::string& text, SoundCardConfig& config) {
    size_t dot = text.find('.');
    if (dot == std::string::npos || text.size() - dot - 1 != 2) return false;
    auto major = parse_number(text.substr(0, dot), 10, 255);
    auto minor = parse_number(text.substr(dot + 1), 10, 99);
    if (!major || !minor) return false;
    config.version_major = uint8_t(*major);
    config.version_minor = uint8_t(*minor);
    return true;
}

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
