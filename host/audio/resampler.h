#pragma once
#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

namespace host {

// A streaming sample-rate converter for one mono signal (float samples in
// any scale). Output stays aligned with the input: output sample k stands at
// time k / out_rate of the input signal, whatever the filter's length.
//
// Two ways to drive it, one per resampler:
//  - pull: the caller asks for exactly n output samples and the resampler
//    draws as much input as it needs from a Source (files);
//  - push: the caller hands over input as it arrives and receives what is
//    ready (devices, the recorder); drain() ends the signal.
// Neither allocates after construction.
class Resampler {
public:
    enum class Quality { medium, high };

    // Input for pull mode: fills `out` with exactly `n` samples (silence
    // past the end of a signal).
    class Source {
    public:
        virtual ~Source() = default;
        virtual void next(float* out, size_t n) = 0;
        // Up to `most` samples where the source holds them, without a
        // copy: how many `*data` points to, 0 when it has none at hand (the
        // resampler then asks `next`). They count as taken.
        virtual size_t in_place(const float** data, size_t most) {
            (void)data;
            (void)most;
            return 0;
        }
    };

    // low_latency trades a little efficiency for shorter blocks, for the
    // live devices. precise_ratio holds a ratio that is no simple fraction
    // (a clock trim of some parts per million) exactly over any length;
    // without it such a ratio is off by some hundred parts per million.
    Resampler(double in_rate, double out_rate, Quality quality, bool low_latency = false, bool precise_ratio = false);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    double in_rate() const { return in_rate_; }
    double out_rate() const { return out_rate_; }

    void pull(Source& source, float* out, size_t n);

    // Feeds `n` input samples; `sink(const float* block, size_t count)` is
    // called for every block of output that is ready.
    template <class Sink>
    void push(const float* in, size_t n, Sink&& sink) {
        while (true) {
            size_t used = 0;
            size_t made = process(in, n, &used);
            if (made) sink(static_cast<const float*>(out_.data()), made);
            in += used;
            n -= used;
            if (n == 0 && made < out_.size()) break;
            if (used == 0 && made == 0) break;  // a resampler in error takes nothing
        }
    }

    // Ends the signal: the filter's tail comes out through `sink`, and the
    // resampler is ready for a fresh signal.
    template <class Sink>
    void drain(Sink&& sink) {
        while (size_t made = process(nullptr, 0, nullptr)) sink(static_cast<const float*>(out_.data()), made);
        clear();
    }

    // Forgets the signal so far.
    void clear();

private:
    size_t process(const float* in, size_t n, size_t* used);
    static size_t supply(void* self, const void** data, size_t requested);

    double in_rate_;
    double out_rate_;
    soxr* soxr_ = nullptr;
    Source* source_ = nullptr;
    std::vector<float> in_;
    std::vector<float> out_;
};

// For a jack on a live device: a resampler from `from_hz` to `to_hz`, or
// null when the rates are equal and the samples pass as they are.
std::unique_ptr<Resampler> device_resampler(int from_hz, int to_hz);

}  // namespace host
