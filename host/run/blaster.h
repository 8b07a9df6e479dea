#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/pc/sound_card.h"

namespace host {

// The card's jumpers as DOS's BLASTER variable writes them, and the default.
inline constexpr const char* kDefaultBlaster = "A220 I5 D1 H5 T6";

// Why a BLASTER text or a DSP version was refused: one line that names the
// setting and what it may be.
struct BlasterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "A220 I5 D1 H5 T6": A the base port (220, 240, 260, 280), I the interrupt
// line (2, 5, 7, 10; 2 is the bus pin wired to IRQ 9), D the 8-bit DMA
// channel (0, 1, 3), H the 16-bit DMA channel (5, 6, 7), T the card type (6,
// the 16-bit card, the only card this PC holds). P, E and M (hex ports of the
// card's other parts) are read and not used. Letters in either case, in any
// order, each at most once. A is required; a missing T is 6; a missing I, D
// or H leaves the card without that line or channel (without H, 16-bit data
// goes over the 8-bit channel). The DSP version stays as in `card`.
pc::SoundCardConfig parse_blaster(std::string_view text, pc::SoundCardConfig card = {});

// "4.05" -> major 4, minor 5; "4.13" -> 4, 13: the minor is the number
// written in decimal, always with two digits.
void parse_dsp_version(std::string_view text, pc::SoundCardConfig& card);

// The text with control characters shown as '?', so that a message quoting
// outside text stays one plain line.
std::string printable(std::string_view text);

}  // namespace host
