#include "platform/host/sdl_audio.h"

#include <algorithm>
#include <cmath>

#include "platform/host/options.h"

namespace host {

std::shared_ptr<SdlAudioSubsystem> SdlAudioSubsystem::acquire(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    return std::shared_ptr<SdlAudioSubsystem>(new SdlAudioSubsystem);
}

SdlAudioSubsystem::~SdlAudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::vector<std::string> SdlAudioDevice::names(bool capture) {
    std::vector<std::string> list;
    int n = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, capture)) list.emplace_back(name);
    return list;
}

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(bool capture, const std::string& name,
                                                     std::shared_ptr<WakeSignal> signal, std::string* error) {
    const char* kind = capture ? "capture" : "playback";
    // The device's own rate, so that neither SDL nor the sound server
    // converts it.
    SDL_AudioSpec native{};
    bool known = false;
    if (name.empty()) {
        char* default_name = nullptr;
        known = SDL_GetDefaultAudioInfo(&default_name, &native, capture) == 0;
        SDL_free(default_name);
    } else {
        std::vector<std::string> list = names(capture);
        auto it = std::find(list.begin(), list.end(), name);
        if (it == list.end())
            throw HostError(std::string("--") + kind + "-device " + name + ": no such " + kind +
                            " device (--list-devices shows them)");
        known = SDL_GetAudioDeviceSpec(static_cast<int>(it - list.begin()), capture, &native) == 0;
    }
    int rate = known && native.freq > 0 ? native.freq : 48000;

    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(capture));
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // About 40 ms per capture callback and 80 ms per playback callback:
    // the sound server wakes the device's thread several times per callback,
    // so short callbacks cost CPU all the time; the sound server's own
    // buffer is about one callback long, and a playback stream that runs
    // dry there skips, which a longer buffer prevents at the cost of a
    // transmit delay that nobody hears.
    want.samples = 1;
    while (want.samples < rate / (capture ? 25 : 12)) want.samples <<= 1;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = device.get();
    SDL_AudioSpec have{};
    device->id_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), capture, &want, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device->id_ == 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // The rate the device really runs at (SDL opens paused).
    device->queue_ = std::make_unique<SampleFifo>(static_cast<size_t>(std::ceil(have.freq * kQueueSeconds)));
    device->stream_ = std::make_shared<DeviceStream>(have.freq, std::move(signal));
    SDL_PauseAudioDevice(device->id_, 0);
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    // Closing waits for a callback that is running.
    if (id_) SDL_CloseAudioDevice(id_);
}

void SDLCALL SdlAudioDevice::callback(void* self, Uint8* data, int bytes) {
    auto* device = static_cast<SdlAudioDevice*>(self);
    auto* samples = reinterpret_cast<float*>(data);
    size_t n = static_cast<size_t>(bytes) / sizeof(float);
    if (device->capture_) {
        size_t queued = device->queue_->push(samples, n);
        if (queued < n) device->lost_.fetch_add(static_cast<int64_t>(n - queued), std::memory_order_relaxed);
    } else {
        size_t got = device->queue_->pop(samples, n);
        std::fill(samples + got, samples + n, 0.0f);
        if (got < n) {
            device->lost_.fetch_add(static_cast<int64_t>(n - got), std::memory_order_relaxed);
            if (device->had_samples_) device->dry_spells_.fetch_add(1, std::memory_order_relaxed);
        }
        device->had_samples_ = got == n;
    }
    device->stream_->advance(static_cast<int64_t>(n));
}

}  // namespace host
