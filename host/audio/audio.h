#pragma once
// The host's audio behind the card's jacks: WAV files and the host's capture
// and playback devices.
#include <iosfwd>
#include <memory>
#include <string>

#include "host/host_error.h"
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
};

// What the host plugs into the card's jacks.
struct AudioSettings {
    std::string input_wav;        // the input jack plays this WAV file
    // Or, when not 0, hears the samples at this rate on standard input
    // (StreamInputJack).
    int input_stream_rate_hz = 0;
    std::string output_wav;       // everything the card plays is also written to this WAV file
    std::string capture_device;   // by name; empty: the host's default
    std::string playback_device;  // likewise
    // Whether the host's devices are used at all (the window, or headless in
    // real time); then a capture device for the input jack unless a file
    // takes it, and a playback device for the output jack.
    bool use_devices = false;
    bool capture = false;
    bool playback = false;
    bool output_failure_stops_pc = false;  // headless, where the recording is the point of the run
};

// The WAV files of `settings`, or silence; with devices, the host's capture
// and playback devices for the jacks no file takes, paced by the direction
// that `publication` carries. Throws HostError for a file or device name
// that cannot be used.
AudioSetup open_audio(const AudioSettings& settings, std::shared_ptr<const pc::Publication> publication = nullptr);

// --list-devices.
void list_audio_devices(std::ostream& out);

}  // namespace host
