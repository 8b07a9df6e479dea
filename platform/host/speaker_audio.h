#pragma once
// The PC speaker made audible: a square wave at the speaker's pitch on the
// host's default playback device, on a small audio device of its own (the
// card's output jack goes to the transmitter, the speaker to the operator).
#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <string>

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

class SpeakerAudio {
public:
    // Opens the default playback device; when there is none the speaker is
    // silent and `error()` says why.
    SpeakerAudio();
    ~SpeakerAudio();
    SpeakerAudio(const SpeakerAudio&) = delete;
    SpeakerAudio& operator=(const SpeakerAudio&) = delete;

    bool open() const { return device_ != 0; }
    const std::string& error() const { return error_; }

    // The speaker's listener: called on the program's thread; only stores.
    void set(bool on, double frequency_hz);

private:
    static void callback(void* self, Uint8* stream, int bytes);

    static constexpr int kRate = 48000;
    bool audio_initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    SquareWave wave_{kRate};
    std::string error_;
};

}  // namespace host
