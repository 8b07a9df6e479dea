#pragma once
#include <iosfwd>
#include <memory>

#include "host/run/options.h"
#include "platform/pc/audio_jack.h"
#include "platform/pc/clock.h"
#include "platform/pc/publication.h"

namespace host {

// The card's jacks as the host wires them, and the clock that goes with
// them.
struct AudioSetup {
    std::shared_ptr<pc::InputJack> input;    // WAV file, capture device or silence
    std::shared_ptr<pc::OutputJack> output;  // playback device, or nothing
    std::shared_ptr<pc::ConverterTap> tap;   // --output WAV, or nothing
    std::unique_ptr<pc::Clock> clock;        // the device clock when a device paces the card, else null
    std::shared_ptr<class DevicePace> pace;  // behind that clock, else null
    std::shared_ptr<class PlaybackJack> playback;  // the output jack when it is the playback device
    // Rests the playback device while the card captures (a hook for the
    // machine), when there is a capture device to pace the capture; else null.
    std::shared_ptr<class PlaybackRest> playback_rest;
    // The jacks through the tone shift and the clock trim, when they are
    // (always in the window, which tunes while the PC runs); else null.
    std::shared_ptr<class TunedInput> tuned_input;
    std::shared_ptr<class TunedOutput> tuned_output;
};

// The WAV files of the options, or silence; with devices (the window, or
// headless in real time with a device named), the host's capture and
// playback devices for the jacks no file takes, paced by the direction that
// `publication` carries. Throws HostError for a file or device name that
// cannot be used.
// `tunable`: the jacks go through the tone shift even at the defaults (where
// it changes no sample), so that the tone can move while the PC runs.
AudioSetup open_audio(const HostOptions& options, bool use_devices,
                      std::shared_ptr<const pc::Publication> publication = nullptr, bool tunable = false);

// --list-devices.
void list_audio_devices(std::ostream& out);

}  // namespace host
