#pragma once
#include <memory>

#include "host/audio/sdl_audio.h"
#include "platform/pc/machine.h"
#include "platform/pc/publication.h"

namespace host {

// While the card captures, the capture device paces the PC and the playback
// device only streams silence to the radio: once its queue has played dry,
// it rests (SdlAudioDevice::rest_if_dry), so that a station that listens for
// hours costs the sound server nothing for it. As soon as the card does
// anything else (it plays, or goes idle, when the device in force may be the
// playback device), the device is woken, before the card's first sample.
// For a host with both devices, where the capture device paces the capture.
class PlaybackRest : public pc::MachineHook {
public:
    // The rest is looked at this often (the PC's time) while the card captures.
    static constexpr pc::Nanos kLookInterval = 100 * pc::kNanosPerMs;

    PlaybackRest(std::shared_ptr<SdlAudioDevice> playback, std::shared_ptr<const pc::Publication> publication)
        : device_(std::move(playback)), publication_(std::move(publication)) {}

    void at_checkpoint(pc::Machine& machine) override;
    // It acts when the card's published direction changes (the machine
    // counts that as a change) and when the PC's time passes its next look.
    bool acts_only_on_change() const override { return true; }

private:
    std::shared_ptr<SdlAudioDevice> device_;
    std::shared_ptr<const pc::Publication> publication_;
    pc::Nanos next_look_ = 0;
};

}  // namespace host
