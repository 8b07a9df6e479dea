/*
 * Sounds a square wave through an SDL playback device that is open only while needed.
 * SpeakerAudio::set stores the new state in atomics and then notifies; service opens or closes the
 * device accordingly, while SDL's callback draws samples from SquareWave::fill. Samples thus reach
 * the device without a lock or queue.
 */
#include "host/audio/speaker_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace host {

void SquareWave::set(bool on, double frequency_hz) {
    // Stored before the release of on_, so a fill that sees the wave switched on also sees this
    // pitch or a newer one.
    frequency_hz_.store(frequency_hz, std::memory_order_relaxed);
    on_.store(on, std::memory_order_release);
}

void SquareWave::fill(float* out, int count) {
    bool on = on_.load(std::memory_order_acquire);
    double hz = frequency_hz_.load(std::memory_order_relaxed);
    // Above half the device's rate the wave would only alias; the PC's
    // speaker cone would not have moved either.
    if (!on || !(hz > 0) || hz >= sample_rate_ / 2.0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    double step = hz / sample_rate_;
    for (int i = 0; i < count; ++i) {
        out[i] = phase_ < 0.5 ? amplitude_ : -amplitude_;
        phase_ += step;
        // One subtraction is enough because step stays below 0.5. At 1000 Hz and 48000 samples/s
        // it is 1/48, about 48 samples per cycle. The phase carries over between calls, so buffers
        // join without a jump.
        if (phase_ >= 1.0) phase_ -= 1.0;
    }
}

SpeakerAudio::SpeakerAudio(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

SpeakerAudio::~SpeakerAudio() {
    if (device_) SDL_CloseAudioDevice(device_);
}

void SpeakerAudio::set(bool on, double frequency_hz) {
    wave_.set(on, frequency_hz);
    sounding_.store(on, std::memory_order_release);
    if (on_change_) on_change_();
}

Uint64 SpeakerAudio::service(Uint64 now_ms) {
    bool on = sounding_.load(std::memory_order_acquire);
    if (on) {
        silent_since_ms_ = 0;
        if (device_ || failed_) return 0;
        if (!sdl_) {
            sdl_ = SdlAudioSubsystem::acquire(&error_);
            if (!sdl_) {
                failed_ = true;
                return 0;
            }
        }
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 1024;  // about 21 ms: the speaker only beeps
        want.callback = &SpeakerAudio::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The default device: the speaker is for the operator's ears, the
        // card's output for the transmitter.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device_) {
            error_ = SDL_GetError();
            failed_ = true;
            return 0;
        }
        SDL_PauseAudioDevice(device_, 0);
        return 0;
    }
    if (!device_) return 0;
    if (silent_since_ms_ == 0) silent_since_ms_ = now_ms;
    // Silence first seen at 5000 ms returns 7000, and a call from then on closes the device. Sound
    // in between clears the start time, so short gaps keep it open.
    if (now_ms < silent_since_ms_ + kCloseAfterMs) return silent_since_ms_ + kCloseAfterMs;
    // Closed before sdl_ is released, since the last holder's release shuts down SDL audio.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    sdl_.reset();
    silent_since_ms_ = 0;
    return 0;
}

void SpeakerAudio::callback(void* self, Uint8* stream, int bytes) {
    auto* speaker = static_cast<SpeakerAudio*>(self);
    speaker->wave_.fill(reinterpret_cast<float*>(stream), bytes / int(sizeof(float)));
}

}  // namespace host
