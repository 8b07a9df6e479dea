#pragma once
#include <iosfwd>
#include <memory>

#include "platform/host/options.h"
#include "platform/pc/audio_jack.h"
#include "platform/pc/clock.h"

namespace host {

// The card's jacks as the host wires them, and the clock that goes with
// them.
struct AudioSetup {
    std::shared_ptr<pc::InputJack> input;    // WAV file, capture device or silence
    std::shared_ptr<pc::OutputJack> output;  // playback device, or nothing
    std::shared_ptr<pc::ConverterTap> tap;   // --output WAV, or nothing
    std::unique_ptr<pc::Clock> clock;        // the device clock when a device paces the card, else null
    std::shared_ptr<class PlaybackJack> playback;  // the output jack when it is the playback device
};

// Headless: the WAV files of the options, or silence. With devices (the
// window): the host's capture and playback devices. Throws HostError for a
// file that cannot be used.
AudioSetup open_audio(const HostOptions& options, bool use_devices);

// --list-devices.
void list_audio_devices(std::ostream& out);

}  // namespace host
