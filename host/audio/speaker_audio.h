#pragma once
// The PC speaker made audible: a square wave at the speaker's pitch on the
// host's default playback device, on a small audio device of its own (the
// card's output jack goes to the transmitter, the speaker to the operator),
// opened through the SDL audio that the card's devices share.
#include <SDL2/SDL_audio.h>
#include <SDL2/SDL_stdinc.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "host/audio/sdl_audio.h"

namespace host {

// The wave itself, apart from any device, so that it can be checked
// without one.
class SquareWave {
public:
    explicit SquareWave(int sample_rate, float amplitude = 0.2f)
        : sample_rate_(sample_rate), amplitude_(amplitude) {}

    // Any thread, never blocks.
    void set(bool on, double frequency_hz);
    // The audio thread: the next `count` samples.
    void fill(float* out, int count);

private:
    const int sample_rate_;
    const float amplitude_;
    std::atomic<bool> on_{false};
    std::atomic<double> frequency_hz_{0};
    double phase_ = 0;  // audio thread only: cycles, 0 <= phase < 1
};

// The device is open only while the speaker sounds and a little after, so
// that a silent speaker costs nothing: an open playback stream keeps the
// host's audio thread busy even with silence.
class SpeakerAudio {
public:
    // `on_change` is called (on the program's thread) when the speaker is
    // switched, so that the window's thread calls service() soon.
    explicit SpeakerAudio(std::function<void()> on_change = nullptr);
    ~SpeakerAudio();
    SpeakerAudio(const SpeakerAudio&) = delete;
    SpeakerAudio& operator=(const SpeakerAudio&) = delete;

    // The speaker's listener: called on the program's thread; only stores.
    void set(bool on, double frequency_hz);

    // The window's thread: opens the device when the speaker sounds, closes
    // it a while after it stopped. Returns when it wants to be called again
    // (SDL ticks), or 0 for not before the next change.
    Uint64 service(Uint64 now_ms);

    bool device_open() const { return device_ != 0; }
    // Why the speaker is silent, when it is.
    const std::string& error() const { return error_; }

private:
    static void callback(void* self, Uint8* stream, int bytes);

    static constexpr int kRate = 48000;
    static constexpr Uint64 kCloseAfterMs = 2000;
    std::function<void()> on_change_;
    std::atomic<bool> sounding_{false};
    std::shared_ptr<SdlAudioSubsystem> sdl_;  // held while the device is open
    bool failed_ = false;  // no device to open: do not try again
    SDL_AudioDeviceID device_ = 0;
    Uint64 silent_since_ms_ = 0;
    SquareWave wave_{kRate};
    std::string error_;
};

}  // namespace host
