/*
 * Wakes a resting device at the first checkpoint without capture; during capture, tries resting it
 * once per kLookInterval.
 */
#include "host/audio/playback_rest.h"

namespace host {

void PlaybackRest::at_checkpoint(pc::Machine& machine) {
    if (publication_->card_direction() != pc::CardDirection::capturing) {
        if (device_->resting()) device_->wake();
        return;
    }
    if (machine.now() < next_look_) return;
    next_look_ = machine.now() + kLookInterval;
    device_->rest_if_dry();
}

}  // namespace host
