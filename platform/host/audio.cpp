#include "platform/host/audio.h"

#include <ostream>

namespace host {

// The card's jacks with nothing plugged in: silence in, nothing out. WAV
// files and host devices come with the audio host.
AudioSetup open_audio(const HostOptions& options, bool) {
    if (!options.input_wav.empty()) throw HostError("--input: WAV files are not available in this build");
    if (!options.output_wav.empty()) throw HostError("--output: WAV files are not available in this build");
    return {};
}

void list_audio_devices(std::ostream& out) { out << "no audio devices in this build\n"; }

}  // namespace host
