#pragma once
// The shaping of what goes on the air: a band-pass around the tone, between
// the card's output jack and the playback device. The program keys its tone
// hard, on and off at each dot's edge, and a hard edge spreads the signal
// over kilohertz; the band-pass rounds the edges so that the transmission
// keeps to a few hundred hertz around the tone, far below its neighbours'.
//
// The filter is a Gaussian's impulse response turned up to the tone: linear
// in phase (every part of a dot is late alike, so the dots keep their
// shapes), with no overshoot (a full-scale dot stays within full scale) and
// no ringing into the next dot. Its half-width in time is kept well under a
// dot's length, so the receiver at the far end still sees every dot.
//
// The filter's state runs on across calls: a signal handed over in blocks
// of any size comes out the same as in one piece.
#include <cstddef>
#include <vector>

struct firfilt_rrrf_s;

namespace host {

class TransmitShape {
public:
    // The Gaussian's standard deviation in time, an eighth of a dot (its
    // spectrum's is 1 / (2 pi x this), about 160 Hz), and how far out on
    // either side it is kept: at three and a half deviations its cut-off
    // ends leave the tone's power beyond a kilohertz far below -60 dB.
    static constexpr double kDeviationSeconds = 0.001;
    static constexpr double kKeptDeviations = 3.5;

    TransmitShape(double tone_hz, int rate_hz);
    ~TransmitShape();
    TransmitShape(const TransmitShape&) = delete;
    TransmitShape& operator=(const TransmitShape&) = delete;

    double tone_hz() const { return tone_hz_; }
    int rate_hz() const { return rate_hz_; }
    size_t length() const { return taps_.size(); }
    // What the shaping adds to the signal's way, in samples: half its length.
    size_t delay_samples() const { return taps_.size() / 2; }

    // Centres the band on a new tone from the next sample on; the samples
    // in the filter go on through it.
    void set_tone(double tone_hz);

    // In place; samples in any scale.
    void process(float* samples, size_t n);

private:
    void design();

    double tone_hz_;
    int rate_hz_;
    std::vector<float> taps_;
    ::firfilt_rrrf_s* filter_ = nullptr;
};

}  // namespace host
