#include "platform/host/audio.h"

#include <SDL.h>

#include <ostream>

#include "platform/host/wav_input.h"
#include "platform/host/wav_output.h"

namespace host {

AudioSetup open_audio(const HostOptions& options, bool use_devices) {
    AudioSetup setup;
    if (!options.input_wav.empty()) setup.input = std::make_shared<WavInputJack>(options.input_wav);
    if (!options.output_wav.empty()) setup.tap = std::make_shared<WavOutputTap>(options.output_wav);
    if (use_devices) setup.clock = std::make_unique<pc::RealTimeClock>();
    return setup;
}

void list_audio_devices(std::ostream& out) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        out << "no audio devices: " << SDL_GetError() << "\n";
        return;
    }
    for (int capture = 1; capture >= 0; --capture) {
        out << (capture ? "Capture devices:\n" : "Playback devices:\n");
        int n = SDL_GetNumAudioDevices(capture);
        for (int i = 0; i < n; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, capture)) out << "  " << name << "\n";
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace host
