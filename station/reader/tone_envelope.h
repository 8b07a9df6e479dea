#pragma once
// The reader's own detector: the strength of the receiver's tone in the
// audio the card takes, over a sliding window of one Hell half-pixel,
// given every few samples.
#include <complex>
#include <cstddef>
#include <vector>

namespace host {

class ToneEnvelope {
public:
    // Samples summed into each step; four steps make the window.
    static constexpr int kStepSamples = 8;
    static constexpr int kWindowSteps = 4;

    ToneEnvelope(double rate_hz, double tone_hz);
    // Appends a value for every kStepSamples samples: the tone's amplitude
    // over the last kWindowSteps steps.
    void feed(const float* samples, size_t n, std::vector<float>& out);
    // Samples taken so far.
    size_t samples() const { return samples_; }

private:
    void step(const float* block);
    // The rest of a step, from its samples' sum against the fixed wave.
    void turn(float si, float sq);
    // The oscillator over a step: its phase at each sample from the step's
    // start, and its turn over the whole step.
    float wave_i_[kStepSamples], wave_q_[kStepSamples];
    std::complex<double> turn_, osc_{1, 0};
    float held_[kStepSamples];  // a step's samples not yet complete
    int count_ = 0;
    unsigned turns_ = 0;
    double ring_i_[kWindowSteps] = {}, ring_q_[kWindowSteps] = {};
    int ring_at_ = 0;
    size_t samples_ = 0;
};

}  // namespace host
