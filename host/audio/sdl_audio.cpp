#include "host/audio/sdl_audio.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <mutex>

#include "host/edit_distance.h"
#include "host/host_error.h"

namespace host {

namespace {

// ALSA prints to standard error by itself (sixteen lines when it finds no
// sound server); what it says reaches the user through SDL's error anyway.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// SDL's own log would interleave with the terminal's messages.
void quiet_sdl(void*, int, SDL_LogPriority, const char*) {}

std::mutex subsystem_mutex;
std::weak_ptr<SdlAudioSubsystem> subsystem;

// Pulse-style monitor sources: they hear what a playback device plays.
bool is_monitor(const std::string& name) { return name.rfind("Monitor of ", 0) == 0; }

std::vector<std::string> sdl_names(bool capture) {
    std::vector<std::string> list;
    int n = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, capture)) list.emplace_back(name);
    return list;
}

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits that turn `a` into `b`, ignoring case.
size_t distance(const std::string& a, const std::string& b) { return edit_distance(lower(a), lower(b)); }

// The names nearest to `wanted`, nearest first: those that contain it, then
// by edits; at most three.
std::string closest(const std::string& wanted, std::vector<std::string> names) {
    const std::string w = lower(wanted);
    auto rank = [&](const std::string& n) {
        return std::make_pair(lower(n).find(w) == std::string::npos, distance(wanted, n));
    };
    std::stable_sort(names.begin(), names.end(), [&](auto& x, auto& y) { return rank(x) < rank(y); });
    names.resize(std::min<size_t>(names.size(), 3));
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "\"" : ", \"") + n + "\"";
    return out;
}

}  // namespace

std::shared_ptr<SdlAudioSubsystem> SdlAudioSubsystem::acquire(std::string* error) {
    std::lock_guard lock(subsystem_mutex);
    if (std::shared_ptr<SdlAudioSubsystem> held = subsystem.lock()) return held;
    snd_lib_error_set_handler(&quiet_alsa);
    SDL_LogSetOutputFunction(&quiet_sdl, nullptr);
    // Monitors are capture devices like any other: listed and opened by name.
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::shared_ptr<SdlAudioSubsystem> held(new SdlAudioSubsystem);
    subsystem = held;
    return held;
}

SdlAudioSubsystem::~SdlAudioSubsystem() {
    std::lock_guard lock(subsystem_mutex);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string SdlAudioSubsystem::driver() const {
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "none";
}

AudioDeviceList list_devices(const SdlAudioSubsystem&) {
    AudioDeviceList list;
    list.capture = sdl_names(true);
    list.playback = sdl_names(false);
    for (const std::string& name : list.capture)
        if (is_monitor(name)) list.monitors.push_back(name);
    return list;
}

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(std::shared_ptr<SdlAudioSubsystem> sdl, bool capture,
                                                     const std::string& name, std::shared_ptr<WakeSignal> signal,
                                                     std::string* error) {
    const char* kind = capture ? "capture" : "playback";
    if (!name.empty()) {
        std::vector<std::string> list = sdl_names(capture);
        if (std::find(list.begin(), list.end(), name) == list.end())
            throw HostError(std::string("--") + kind + "-device " + name + ": no such " + kind + " device" +
                            (list.empty() ? std::string(" (there are none)")
                                          : "; the closest: " + closest(name, list) + " (--list-devices shows all)"));
    }
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(std::move(sdl), capture, name));
    device->signal_ = std::move(signal);
    if (!device->start(0, error)) return nullptr;
    return device;
}

bool SdlAudioDevice::start(int rate, std::string* error) {
    // Listing first also lets SDL forget devices that have gone: opened
    // again by name, a device that came back would otherwise not be found.
    SDL_AudioSpec native{};
    bool known = false;
    if (name_.empty()) {
        char* default_name = nullptr;
        known = SDL_GetDefaultAudioInfo(&default_name, &native, capture_) == 0;
        SDL_free(default_name);
    } else {
        std::vector<std::string> list = sdl_names(capture_);
        auto it = std::find(list.begin(), list.end(), name_);
        if (it != list.end())
            known = SDL_GetAudioDeviceSpec(static_cast<int>(it - list.begin()), capture_, &native) == 0;
    }
    // The device's own rate, so that neither SDL nor the sound server
    // converts it.
    if (rate == 0) rate = known && native.freq > 0 ? native.freq : 48000;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // About 85 ms per capture callback and 100 to 200 ms per playback
    // callback (never longer: the push-to-talk gate waits that long for the
    // sound server to play what the device took last):
    // the sound server wakes the device's thread several times per callback,
    // so short callbacks cost CPU all the time; the sound server's own
    // buffer is about one callback long, and a playback stream that runs
    // dry there skips, which a longer buffer prevents at the cost of a
    // transmit delay that nobody hears. A capture burst that long delays
    // what the receiver shows by as much (the capture jack's latency covers
    // it), which nobody sees either. Where the playback stream still runs
    // while the station receives (the card idle, no capture device), its
    // buffer sets how often the sound server mixes for the sink that the
    // capture may be hearing: the longer one halves the sound server's work.
    want.samples = 1;
    if (capture_)
        while (want.samples < rate / 12) want.samples <<= 1;
    else
        while (want.samples * 2 <= rate / 5) want.samples <<= 1;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Opened again, the device keeps its rate: the queue and the count go on.
    const int allow = stream_ ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    id_ = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), capture_, &want, &have, allow);
    if (id_ == 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    // The rate the device really runs at (SDL opens paused).
    if (!stream_) {
        queue_ = std::make_unique<SampleFifo>(static_cast<size_t>(std::ceil(have.freq * kQueueSeconds)));
        stream_ = std::make_shared<DeviceStream>(have.freq, signal_);
    }
    had_samples_ = false;
    dry_since_.store(0, std::memory_order_relaxed);
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

SdlAudioDevice::~SdlAudioDevice() {
    // Closing waits for a callback that is running.
    if (id_) SDL_CloseAudioDevice(id_);
}

std::string SdlAudioDevice::label() const {
    return std::string("the ") + (capture_ ? "capture" : "playback") + " device" +
           (name_.empty() ? std::string() : " \"" + name_ + "\"");
}

void SdlAudioDevice::rest_if_dry(WallClock::time_point now) {
    if (capture_ || resting_ || id_ == 0 || stopped_ || queue_->size() > 0) return;
    const WallClock::rep dry = dry_since_.load(std::memory_order_relaxed);
    if (dry == 0 || now - WallClock::time_point(WallClock::duration(dry)) < std::chrono::duration<double>(kRestSeconds))
        return;
    SDL_CloseAudioDevice(id_);
    id_ = 0;
    resting_ = true;
}

void SdlAudioDevice::wake(WallClock::time_point now) {
    if (!resting_) return;
    resting_ = false;
    std::string error;
    // One that does not open is watched as a device that has stopped.
    start(stream_->rate(), &error);
    seen_frames_ = stream_->frames();
    seen_at_ = now;
}

bool SdlAudioDevice::keep_open(WallClock::time_point now) {
    wake(now);
    if (now - watched_at_ < std::chrono::duration<double>(kWatchSeconds)) return !stopped_;
    watched_at_ = now;
    const int64_t frames = stream_->frames();
    const bool gone = id_ == 0 || SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
    if (frames != seen_frames_ && !gone) {
        seen_frames_ = frames;
        seen_at_ = now;
        if (stopped_) {
            stopped_ = false;
            std::cerr << "zavuziza: " << label() << " is back\n";
        }
        return true;
    }
    if (!gone && now - seen_at_ < std::chrono::duration<double>(kStoppedSeconds)) return !stopped_;
    if (!stopped_) {
        stopped_ = true;
        retry_at_ = now + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(kRetrySeconds));
        std::cerr << "zavuziza: " << label() << " has stopped"
                  << (capture_ ? "; the input is silent" : "; the output is dropped")
                  << " until it is back (tried again every " << kRetrySeconds << " s)\n";
        return false;
    }
    if (now < retry_at_) return false;
    retry_at_ = now + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(kRetrySeconds));
    if (id_) SDL_CloseAudioDevice(id_);
    id_ = 0;
    ++reopened_;
    std::string error;
    start(stream_->rate(), &error);
    // Watched afresh: a device that opens but moves nothing is opened
    // again at the next retry.
    seen_frames_ = stream_->frames();
    seen_at_ = now;
    return false;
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
        if (got > 0)
            device->dry_since_.store(0, std::memory_order_relaxed);
        else if (device->dry_since_.load(std::memory_order_relaxed) == 0)
            device->dry_since_.store(WallClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    device->stream_->advance(static_cast<int64_t>(n));
}

}  // namespace host
