#pragma once
// The card's jacks as the station wires them: the host's audio (WAV files or
// devices) through the box between the radio and the card, the tone shift
// and the clock trim.
#include <functional>
#include <memory>

#include "host/audio/audio.h"
#include "host/run/options.h"
#include "platform/pc/publication.h"

namespace host {

class SkimmedBand;
class TunedInput;
class TunedOutput;

struct StationJacks {
    AudioSetup audio;                        // the jacks as the host's audio opened them
    std::shared_ptr<pc::InputJack> input;    // the card's: the audio's own, or through the tuning
    std::shared_ptr<pc::OutputJack> output;
    // The jacks through the tone shift and the clock trim, when they are
    // (always in the window, which tunes while the PC runs); else null.
    std::shared_ptr<TunedInput> tuned_input;
    std::shared_ptr<TunedOutput> tuned_output;
    // A skimmer's receiver's band-pass before the tuning; else null.
    std::shared_ptr<SkimmedBand> skimmed_band;
    // The input jack hears a capture device: one was asked for and opened.
    bool hears_capture_device = false;
};

// What the options ask of the host's audio.
AudioSettings audio_settings(const HostOptions& options);

// Whoever hears the radio's audio as the card takes it, before the tuning
// (the skimmer): on the program's thread, at the card's rate.
using AudioListener = std::function<void(int rate_hz, const float* samples, size_t n)>;

// Opens the host's audio for the options and puts the tuning in its way.
// Throws HostError for a file or device name that cannot be used.
StationJacks open_station_jacks(const HostOptions& options, std::shared_ptr<const pc::Publication> publication,
                                AudioListener hear = nullptr);

}  // namespace host
