#pragma once
// The spectrum of the radio's audio as the waterfall and the signal finder
// take it: a frame of samples through a Hann window and FFTW's real
// transform, its length the power of two that gives bins about as wide as
// asked at the audio's rate.
#include <complex>
#include <cstddef>
#include <vector>

struct fftwf_plan_s;

namespace host {

class WindowedFft {
public:
    // Bins at most `bin_hz` wide at `rate_hz`, and at least 256 samples a
    // frame.
    WindowedFft(int rate_hz, double bin_hz);
    ~WindowedFft();
    WindowedFft(const WindowedFft&) = delete;
    WindowedFft& operator=(const WindowedFft&) = delete;

    // The samples a frame.
    size_t size() const { return window_.size(); }
    double bin_hz() const { return bin_hz_; }

    // The spectrum of size() samples from `frame`: size() / 2 + 1 bins,
    // good until the next call.
    const std::complex<float>* transform(const float* frame);

private:
    double bin_hz_;
    std::vector<float> window_, in_;
    std::vector<std::complex<float>> out_;
    ::fftwf_plan_s* plan_ = nullptr;
};

}  // namespace host
