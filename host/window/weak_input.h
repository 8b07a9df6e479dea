#pragma once
// An input too weak to paint: at the defaults the microphone is at its top
// level, and a signal well under full scale still paints nothing on the
// receive screen until the card's AGC (F5) lifts it. The waterfall shows the
// signal all the same; the window's title says what to do while the receive
// screen stays black with a signal in the receiver's band.
#include "platform/pc/time.h"
#include "station/tuning/waterfall.h"

namespace host {

// What the title says then.
inline constexpr char kTooWeakToPaint[] = "input too weak to paint: F5 turns the AGC on";

struct WeakInput {
    // The receive screen black this long: not a gap between keyed characters.
    static constexpr pc::Nanos kDarkFor = pc::seconds(3);
    // A signal in the waterfall: its peak this far up the colour scale from
    // the noise floor (about 13 dB over it at the scale's least range).
    static constexpr double kSignalLevel = 0.3;

    // `dark_for`: how long the receive screen has painted nothing but black
    // (the tape's dark_for); `signal_in_band`: the waterfall's say.
    static bool too_weak(pc::Nanos dark_for, bool signal_in_band) {
        return signal_in_band && dark_for >= kDarkFor;
    }
    // Whether the waterfall's newest line shows a signal between low_hz and
    // high_hz: the strongest peak there at kSignalLevel or brighter. The
    // window's thread (after the waterfall's update).
    static bool signal_in_band(const Waterfall& waterfall, double low_hz, double high_hz);
};

}  // namespace host
