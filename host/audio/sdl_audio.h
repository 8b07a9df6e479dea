#pragma once
#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/device_clock.h"
#include "host/audio/sample_fifo.h"

namespace host {

// SDL's audio subsystem, held while anyone uses it: the card's devices and
// the speaker share one. The first holder starts it, the last one out stops
// it. Starting it also routes what the audio libraries would print on their
// own (ALSA's complaints when no sound server runs, SDL's log) away from the
// terminal, which says what matters once in its own words.
class SdlAudioSubsystem {
public:
    // Null with `error` set when SDL has no audio. Any thread.
    static std::shared_ptr<SdlAudioSubsystem> acquire(std::string* error);
    ~SdlAudioSubsystem();
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

    // The driver SDL chose (for messages).
    std::string driver() const;

private:
    SdlAudioSubsystem() = default;
};

// The devices SDL offers for the card's jacks.
struct AudioDeviceList {
    std::vector<std::string> capture;   // inputs, monitors included
    std::vector<std::string> monitors;  // those of `capture` that hear a playback device
    std::vector<std::string> playback;
};
AudioDeviceList list_devices(const SdlAudioSubsystem&);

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
//
// A device that stops moving frames (a source the sound server suspended,
// a USB device unplugged, the server restarted) is said once on standard
// error and opened again every kRetrySeconds, by its name and at the rate it
// had, until it moves frames again; its queue and its count go on, so that
// the jack and the PC's pace never see a different device.
class SdlAudioDevice {
public:
    static constexpr double kQueueSeconds = 1.0;
    static constexpr double kStoppedSeconds = 2.0;
    static constexpr double kRetrySeconds = 2.0;

    // `name` empty: the system's default device. Throws HostError for a name
    // that SDL does not list (naming the closest ones); returns null with
    // `error` set when the device cannot be opened.
    static std::unique_ptr<SdlAudioDevice> open(std::shared_ptr<SdlAudioSubsystem> sdl, bool capture,
                                                const std::string& name, std::shared_ptr<WakeSignal> signal,
                                                std::string* error);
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

    // Program thread, whenever the jack is used (`now` the wall time):
    // watches the device, at most every kWatchSeconds, and opens it again
    // while it has stopped. True while it moves frames.
    static constexpr double kWatchSeconds = 0.1;
    bool keep_open(WallClock::time_point now = WallClock::now());
    bool stopped() const { return stopped_; }

    // Playback, program thread: a device whose queue has played dry for
    // kRestSeconds is closed, so that the sound server neither asks for its
    // silence nor mixes it, until keep_open (or wake) opens it again, at its
    // rate, its queue and count going on. The wait lets the sound server
    // play out what it still holds.
    static constexpr double kRestSeconds = 1.0;
    void rest_if_dry(WallClock::time_point now = WallClock::now());
    void wake(WallClock::time_point now = WallClock::now());
    bool resting() const { return resting_; }
    // How often the device was opened again.
    int reopened() const { return reopened_; }

private:
    SdlAudioDevice(std::shared_ptr<SdlAudioSubsystem> sdl, bool capture, std::string name)
        : sdl_(std::move(sdl)), capture_(capture), name_(std::move(name)) {}
    static void SDLCALL callback(void* self, Uint8* data, int bytes);
    // Opens the SDL device at `rate` (0: the device's own); false with
    // `error` set when it cannot be.
    bool start(int rate, std::string* error);
    std::string label() const;

    std::shared_ptr<SdlAudioSubsystem> sdl_;
    bool capture_;
    std::string name_;  // empty: the default device
    SDL_AudioDeviceID id_ = 0;
    // Made once the device's rate is known, before its callbacks start, and
    // kept when it is opened again.
    std::unique_ptr<SampleFifo> queue_;
    std::shared_ptr<DeviceStream> stream_;
    std::shared_ptr<WakeSignal> signal_;
    std::atomic<int64_t> lost_{0};
    std::atomic<int64_t> dry_spells_{0};
    bool had_samples_ = false;  // callback thread only
    // Playback: since when the queue has been dry (wall time), 0 while it
    // has samples.
    std::atomic<WallClock::rep> dry_since_{0};
    bool resting_ = false;
    // Program thread only: the watch.
    int64_t seen_frames_ = 0;
    WallClock::time_point seen_at_ = WallClock::now();
    WallClock::time_point retry_at_;
    WallClock::time_point watched_at_;
    bool stopped_ = false;
    int reopened_ = 0;
};

}  // namespace host
