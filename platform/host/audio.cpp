/*
 * Decides what stands behind each of the card's jacks and which clock goes with them. Files named
 * in the options are placed first, and host devices then fill only what is still free. The devices
 * that open share one wake signal and one pace, which their jacks and the clock hold together.
 * Tuning is applied last, over whatever input and output came out of this.
 */
#include "platform/host/audio.h"

#include <iostream>

#include "platform/host/capture_jack.h"
#include "platform/host/device_clock.h"
#include "platform/host/playback_jack.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/tuned_jacks.h"
#include "platform/host/wav_input.h"
#include "platform/host/wav_output.h"

namespace host {

namespace {

// The host's devices for the jacks that no file has taken. A device that
// cannot be opened leaves its jack unplugged, once said on standard error;
// with neither, the caller's real-time clock paces the PC.
void open_devices(const HostOptions& options, AudioSetup& setup) {
    // Read before any jack is assigned below, since an input set here would look like a file.
    const bool want_capture = !setup.input;  // an --input file replaces the capture device
    std::string error;
    std::shared_ptr<SdlAudioSubsystem> sdl = SdlAudioSubsystem::acquire(&error);
    // Without the subsystem, a device asked for by name is an error, while default devices only
    // cost a message. A capture device named beside an input file is ignored.
    if (!sdl) {
        if (want_capture && !options.capture_device.empty())
            throw HostError("--capture-device " + options.capture_device + ": no audio devices: " + error);
        if (!options.playback_device.empty())
            throw HostError("--playback-device " + options.playback_device + ": no audio devices: " + error);
        std::cerr << "zavuziza: no audio devices: " << error << (want_capture ? "; the input is silent" : "")
                  << "; the output goes nowhere\n";
        return;
    }
    auto signal = std::make_shared<WakeSignal>();
    std::shared_ptr<SdlAudioDevice> capture, playback;
    if (want_capture) {
        capture = SdlAudioDevice::open(true, options.capture_device, signal, &error);
        if (!capture) std::cerr << "zavuziza: no capture device: " << error << "; the input is silent\n";
    }
    playback = SdlAudioDevice::open(false, options.playback_device, signal, &error);
    if (!playback) std::cerr << "zavuziza: no playback device: " << error << "; the output goes nowhere\n";
    // DevicePace throws when it gets no stream, so this return must come first; it leaves the
    // clock null.
    if (!capture && !playback) return;

    // With both devices open, the capture stream drives the time at first, until the playback jack
    // reports playing.
    auto pace = std::make_shared<DevicePace>(capture ? capture->stream() : nullptr,
                                             playback ? playback->stream() : nullptr, signal);
    if (capture) setup.input = std::make_shared<CaptureJack>(sdl, capture, pace);
    if (playback) {
        setup.playback = std::make_shared<PlaybackJack>(sdl, playback, pace);
        setup.output = setup.playback;
    }
    setup.clock = std::make_unique<DeviceClock>(pace);
}

}  // namespace

AudioSetup open_audio(const HostOptions& options, bool use_devices) {
    AudioSetup setup;
    if (!options.input_wav.empty()) setup.input = std::make_shared<WavInputJack>(options.input_wav);
    if (!options.output_wav.empty()) setup.tap = std::make_shared<WavOutputTap>(options.output_wav, !use_devices);
    if (use_devices) open_devices(options, setup);
    Tuning tuning;
    tuning.tone_hz = options.tone_hz;
    tuning.rx_ppm = options.rx_ppm;
    tuning.tx_ppm = options.tx_ppm;
    // Tuning follows the device step so that files and devices are treated alike. Either jack may
    // still be null here, and setup.playback goes on pointing at the playback jack itself.
    setup.input = tune_input(setup.input, tuning);
    setup.output = tune_output(setup.output, tuning);
    return setup;
}

// A missing subsystem is reported in the listing itself and ends it without an exception.
void list_audio_devices(std::ostream& out) {
    std::string error;
    std::shared_ptr<SdlAudioSubsystem> sdl = SdlAudioSubsystem::acquire(&error);
    if (!sdl) {
        out << "no audio devices: " << error << "\n";
        return;
    }
    for (bool capture : {true, false}) {
        out << (capture ? "Capture devices:\n" : "Playback devices:\n");
        for (const std::string& name : SdlAudioDevice::names(capture)) out << "  " << name << "\n";
    }
}

}  // namespace host
