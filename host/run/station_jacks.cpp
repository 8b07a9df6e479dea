#include "host/run/station_jacks.h"

#include "host/audio/capture_jack.h"
#include "host/run/skimmed_band.h"
#include "station/tuning/tuned_jacks.h"
#include "station/tuning/tuning.h"

namespace host {

AudioSettings audio_settings(const HostOptions& options) {
    const bool headless = options.headless || options.realtime;
    AudioSettings s;
    s.input_wav = options.input_wav;
    s.input_stream_rate_hz = options.skim_receiver_rate_hz;
    s.output_wav = options.output_wav;
    s.capture_device = options.capture_device;
    s.playback_device = options.playback_device;
    // Headless, the devices are used only when named (and only in real
    // time, which the options make sure of); the monitor listens on the
    // capture device unless it plays a recording.
    const bool monitor_device = options.monitor && options.input_wav.empty() && !options.skim_receiver_rate_hz;
    s.use_devices = !headless || !options.capture_device.empty() || !options.playback_device.empty() || monitor_device;
    // A receive-only station (the monitor) has no playback device at all.
    s.capture = !headless || !options.capture_device.empty() || options.monitor;
    s.playback = !options.monitor && (!headless || !options.playback_device.empty());
    s.output_failure_stops_pc = headless;
    return s;
}

namespace {

// The radio's audio as the card takes it, heard on the way by `hear`.
class HeardInput : public pc::InputJack {
public:
    HeardInput(std::shared_ptr<pc::InputJack> jack, AudioListener hear) : jack_(std::move(jack)), hear_(std::move(hear)) {}
    void read(int rate_hz, float* out, size_t count) override {
        jack_->read(rate_hz, out, count);
        hear_(rate_hz, out, count);
    }
    bool exhausted() const override { return jack_->exhausted(); }

private:
    std::shared_ptr<pc::InputJack> jack_;
    AudioListener hear_;
};

}  // namespace

StationJacks open_station_jacks(const HostOptions& options, std::shared_ptr<const pc::Publication> publication,
                                AudioListener hear) {
    StationJacks jacks;
    jacks.audio = open_audio(audio_settings(options), std::move(publication));
    jacks.hears_capture_device = bool(std::dynamic_pointer_cast<CaptureJack>(jacks.audio.input));
    if (hear && jacks.audio.input) jacks.audio.input = std::make_shared<HeardInput>(jacks.audio.input, std::move(hear));
    // A skimmer's receiver hears only the band around its signal, already
    // at the receiver's tone: the tuning only trims its clock.
    const bool skimmed = options.skim_receiver_rate_hz && jacks.audio.input;
    if (skimmed) {
        jacks.skimmed_band = std::make_shared<SkimmedBand>(jacks.audio.input, options.tone_hz);
        jacks.audio.input = jacks.skimmed_band;
    }
    Tuning tuning;
    tuning.tone_hz = skimmed ? Tuning::kReceiverToneHz : options.tone_hz;
    tuning.rx_ppm = options.rx_ppm;
    tuning.tx_ppm = options.tx_ppm;
    tuning.shape_tx = !options.tx_raw;
    // The window tunes while the PC runs: its jacks go through the tone
    // shift even at the defaults, where it changes no sample. A playback
    // device, in the window or headless in real time, gets the shaped
    // transmission unless --tx-raw.
    // So does a station served to web pages, whose waterfall tunes it.
    const bool tunable = !(options.headless || options.realtime) || options.web.serve;
    jacks.input = tune_input(jacks.audio.input, tuning, tunable);
    jacks.output = tune_output(jacks.audio.output, tuning, tunable);
    // A skimmer's receiver is retuned through its band alone.
    if (!skimmed) jacks.tuned_input = std::dynamic_pointer_cast<TunedInput>(jacks.input);
    jacks.tuned_output = std::dynamic_pointer_cast<TunedOutput>(jacks.output);
    return jacks;
}

}  // namespace host
