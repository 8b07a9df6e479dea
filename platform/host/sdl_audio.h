#pragma once
#include <SDL.h>

#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/device_clock.h"
#include "platform/host/sample_fifo.h"

namespace host {

// One host audio device opened through SDL, separate from any window: mono
// float samples at the device's own rate. SDL may convert the format and the
// channels but never the rate: its rate converter aliases and drifts, so the
// jacks resample themselves.
//
// The device's callback thread and the program's thread meet only in the
// device's queue and its frame count (DeviceStream). The queue holds at most
// kQueueSeconds of the device's frames: a capture queue that the card does
// not empty drops what comes after, and a playback queue with nothing in it
// plays silence.
class SdlAudioDevice {
public:
    static constexpr double kQueueSeconds = 1.0;

    // `name` empty: the system's default device. Throws HostError for a name
    // that SDL does not list; returns null with `error` set when the device
    // cannot be opened.
    static std::unique_ptr<SdlAudioDevice> open(bool capture, const std::string& name,
                                                std::shared_ptr<WakeSignal> signal, std::string* error);
    ~SdlAudioDevice();
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    bool capture() const { return capture_; }
    int rate() const { return stream_->rate(); }
    SampleFifo& queue() { return *queue_; }
    const std::shared_ptr<DeviceStream>& stream() const { return stream_; }
    // Frames dropped by a full capture queue or missing from an empty
    // playback queue.
    int64_t lost() const { return lost_.load(std::memory_order_relaxed); }
    // Playback: how often the queue ran dry after it had had samples (the
    // end of every stretch the card played, and any gap within one).
    int64_t dry_spells() const { return dry_spells_.load(std::memory_order_relaxed); }

    // The devices SDL offers, by name, for --list-devices and the name
    // options. Monitors of playback devices are only listed when the
    // environment has SDL_AUDIO_INCLUDE_MONITORS=1.
    static std::vector<std::string> names(bool capture);

private:
    explicit SdlAudioDevice(bool capture) : capture_(capture) {}
    static void SDLCALL callback(void* self, Uint8* data, int bytes);

    bool capture_;
    SDL_AudioDeviceID id_ = 0;
    // Made once the device's rate is known, before its callbacks start.
    std::unique_ptr<SampleFifo> queue_;
    std::shared_ptr<DeviceStream> stream_;
    std::atomic<int64_t> lost_{0};
    std::atomic<int64_t> dry_spells_{0};
    bool had_samples_ = false;  // callback thread only
};

// Holds SDL's audio subsystem while it lives.
class SdlAudioSubsystem {
public:
    // Null with `error` set when SDL has no audio.
    static std::shared_ptr<SdlAudioSubsystem> acquire(std::string* error);
    ~SdlAudioSubsystem();

private:
    SdlAudioSubsystem() = default;
};

}  // namespace host
