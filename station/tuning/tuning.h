#pragma once
// The station's tuning: the tone the operator listens and sends on, and the
// card's clock trim, with the receiver's own facts they are measured from.

namespace host {

struct Tuning {
    // The tone the receiver listens on and the transmitter sends: 25 cycles
    // of the transmit rate's 21446 samples a second.
    static constexpr double kReceiverToneHz = 21446.0 / 25.0;
    // The receiver's band, where it is 3 dB down.
    static constexpr double kReceiverBandLowHz = 763, kReceiverBandHighHz = 987;
    static constexpr double kMinToneHz = 300, kMaxToneHz = 2700;
    static constexpr double kMaxPpm = 2000;

    double tone_hz = kReceiverToneHz;  // --tone
    double rx_ppm = 0;                 // --rx-ppm: the card's capture clock runs this much fast
    double tx_ppm = 0;                 // --tx-ppm: its playback clock likewise
    bool shape_tx = true;              // the playback band-passed around the tone; --tx-raw: hard-keyed
    bool shifts() const { return tone_hz != kReceiverToneHz; }
};

}  // namespace host
