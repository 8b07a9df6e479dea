/*
 * Builds the card's jacks, output tap and clock from the settings, and prints the list of host
 * devices. open_audio() fills one AudioSetup step by step: the file or stream input first, then
 * the tap, and the devices last, because open_devices() looks at the input already set to decide
 * whether a capture device is wanted. The devices it opens share one wake signal and one
 * DevicePace, which the setup's clock runs on. When no device opens, the clock and pace stay null.
 */
#include "host/audio/audio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/audio/capture_jack.h"
#include "host/audio/device_clock.h"
#include "host/audio/playback_jack.h"
#include "host/audio/playback_rest.h"
#include "host/audio/sdl_audio.h"
#include "host/audio/stream_input.h"
#include "host/audio/wav_input.h"
#include "host/audio/wav_output.h"

namespace host {

namespace {

// The host's devices for the jacks that no file has taken. A device that
// cannot be opened leaves its jack unplugged, once said on standard error;
// with neither, the caller's real-time clock paces the PC.
void open_devices(const AudioSettings& settings, std::shared_ptr<const pc::Publication> publication,
                  AudioSetup& setup) {
    // A file for the input jack replaces the capture device.
    const bool want_capture = !setup.input && settings.capture;
    // No check for a file here: --output fills the tap, not the output jack, so a recording and a
    // playback device can run side by side.
    const bool want_playback = settings.playback;
    std::string error;
    std::shared_ptr<SdlAudioSubsystem> sdl = SdlAudioSubsystem::acquire(&error);
    if (!sdl) {
        // A capture device asked for by name is an error the user must see. Without a name, the
        // lack of audio is only a warning and the setup goes on without devices.
        if (want_capture && !settings.capture_device.empty())
            throw HostError("--capture-device " + settings.capture_device + ": no audio devices: " + error);
        if (!settings.playback_device.empty())
            throw HostError("--playback-device " + settings.playback_device + ": no audio devices: " + error);
        std::cerr << "zavuziza: no audio devices: " << error << (want_capture ? "; the input is silent" : "")
                  << (want_playback ? "; the output goes nowhere" : "") << "\n";
        return;
    }
    // Both devices and the pace hold this same signal, so one wait in DevicePace can be ended
    // through either device.
    auto signal = std::make_shared<WakeSignal>();
    std::shared_ptr<SdlAudioDevice> capture, playback;
    std::string capture_error, playback_error;
    if (want_capture) capture = SdlAudioDevice::open(sdl, true, settings.capture_device, signal, &capture_error);
    if (want_playback) playback = SdlAudioDevice::open(sdl, false, settings.playback_device, signal, &playback_error);
    // A null pointer alone does not mean failure: a device that was not wanted is null too, and
    // must not be reported.
    const bool capture_failed = want_capture && !capture, playback_failed = want_playback && !playback;
    // Said once: with neither device, the reason is the same for both.
    if (capture_failed && playback_failed)
        std::cerr << "zavuziza: no audio devices (SDL's " << sdl->driver() << " driver: " << capture_error
                  << "; is a sound server running?); the input is silent and the output goes nowhere\n";
    else if (capture_failed)
        std::cerr << "zavuziza: no capture device: " << capture_error << "; the input is silent\n";
    else if (playback_failed)
        std::cerr << "zavuziza: no playback device: " << playback_error << "; the output goes nowhere\n";
    // DevicePace throws std::logic_error when it gets neither stream, so this return has to come
    // before it is made.
    if (!capture && !playback) return;

    // With both streams the pace starts on the capture device, then follows the card's direction
    // from the publication; without a publication it stays on capture.
    auto pace = std::make_shared<DevicePace>(capture ? capture->stream() : nullptr,
                                             playback ? playback->stream() : nullptr, signal, publication);
    // If capture did not open, the input is left as it was: the file's jack, or null.
    if (capture) setup.input = std::make_shared<CaptureJack>(capture, publication);
    if (playback) {
        // One object under two types: the card sees an OutputJack, while the host keeps the
        // PlaybackJack.
        setup.playback = std::make_shared<PlaybackJack>(playback);
        setup.output = setup.playback;
    }
    if (capture && playback && publication)
        setup.playback_rest = std::make_shared<PlaybackRest>(playback, publication);
    // The clock and the setup share the one pace, so whoever holds setup.pace reaches the same
    // time and wait state the clock uses.
    setup.clock = std::make_unique<DeviceClock>(pace);
    setup.pace = pace;
}

}  // namespace

// A setup with no files and no devices comes back with null members throughout. HostError passes
// through to the caller, and the partly filled setup is released on the way.
AudioSetup open_audio(const AudioSettings& settings, std::shared_ptr<const pc::Publication> publication) {
    AudioSetup setup;
    if (!settings.input_wav.empty()) setup.input = std::make_shared<WavInputJack>(settings.input_wav);
    // Looked at after the WAV file, so if both are set the stream's jack replaces the file's.
    if (settings.input_stream_rate_hz > 0) {
        // The jack gets a descriptor of its own: closing that one leaves standard input itself
        // open.
        const int fd = ::dup(STDIN_FILENO);
        if (fd < 0) throw HostError(std::string("cannot take standard input: ") + std::strerror(errno));
        setup.input = std::make_shared<StreamInputJack>(fd, settings.input_stream_rate_hz);
    }
    if (!settings.output_wav.empty())
        setup.tap = std::make_shared<WavOutputTap>(settings.output_wav, settings.output_failure_stops_pc);
    // The last use of the publication, so it can be moved. This step must stay below the inputs
    // above.
    if (settings.use_devices) open_devices(settings, std::move(publication), setup);
    return setup;
}

// Trouble with SDL is written to the same stream as the list and ends in a normal return, not in a
// HostError.
void list_audio_devices(std::ostream& out) {
    std::string error;
    std::shared_ptr<SdlAudioSubsystem> sdl = SdlAudioSubsystem::acquire(&error);
    if (!sdl) {
        out << "no audio devices: " << error << "\n";
        return;
    }
    AudioDeviceList list = list_devices(*sdl);
    if (list.capture.empty() && list.playback.empty()) {
        out << "no audio devices: SDL's " << sdl->driver()
            << " driver finds none (is a sound server such as PulseAudio or PipeWire running?)\n";
        return;
    }
    // Monitors are matched by name, since they stand among the capture devices too and would
    // otherwise be printed under both headings.
    auto is_monitor = [&](const std::string& name) {
        return std::find(list.monitors.begin(), list.monitors.end(), name) != list.monitors.end();
    };
    // A heading with nothing under it would read as a list that failed to
    // print: an empty one says "none" after its heading, and why.
    const bool inputs = list.capture.size() > list.monitors.size();
    out << "Capture devices:";
    // Two capture devices that are both monitors give 2 > 2, false, and the second wording; no
    // capture devices at all give 0 > 0 and the first.
    if (!inputs)
        out << (list.monitors.empty() ? " none (SDL's " + sdl->driver() + " driver finds no microphone or line input)"
                                      : std::string(" none but the monitors below (the sound server offers no "
                                                    "microphone or line input)"));
    out << "\n";
    for (const std::string& name : list.capture)
        if (!is_monitor(name)) out << "  " << name << "\n";
    if (!list.monitors.empty()) {
        out << "Monitors (capture devices that hear what a playback device plays):\n";
        for (const std::string& name : list.monitors) out << "  " << name << "\n";
    }
    out << "Playback devices:";
    // Reached only when there is some capture device, as both lists being empty has already
    // returned above.
    if (list.playback.empty()) out << " none (SDL's " << sdl->driver() << " driver finds no output)";
    out << "\n";
    for (const std::string& name : list.playback) out << "  " << name << "\n";
}

}  // namespace host
