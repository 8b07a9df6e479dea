#pragma once
// The box between the radio and the card's jacks: the tone shift and the
// clock trim. On the way in, the radio's audio is shifted so that a signal
// at the operator's tone reaches the card at the receiver's tone, then taken
// at the card's trimmed rate; on the way out the card's samples, made at its
// trimmed rate, are brought back to the device's time, shifted to the
// operator's tone and shaped to a narrow band around it. At the defaults
// (the receiver's own tone, no trim) only the shaping is in the way, and
// with the transmission left raw the jacks are used as they are.
#include <atomic>
#include <memory>
#include <vector>

#include "host/audio/resampler.h"
#include "station/tuning/tone_shift.h"
#include "station/tuning/transmit_shape.h"
#include "station/tuning/tuning.h"
#include "station/tuning/waterfall.h"
#include "platform/pc/audio_jack.h"

namespace host {

// A jack's tone shift, which any thread may change while the PC runs (the
// window tunes): the jack's thread takes the change up at its next block,
// the oscillator's phase going on.
class LiveShift {
public:
    explicit LiveShift(double shift_hz) : hz_(shift_hz), wanted_hz_(shift_hz) {}
    void set(double shift_hz) { wanted_hz_.store(shift_hz); }  // any thread

    // The jack's thread. Takes up a change; false when there is no shift.
    bool shifting();
    double hz() const { return hz_; }  // the jack's thread: the shift taken up
    // Shifts in place at `rate_hz`; a new rate starts a new shift.
    void process(float* samples, size_t n, int rate_hz);

private:
    double hz_;
    std::atomic<double> wanted_hz_;
    std::unique_ptr<ToneShift> shift_;
};

// The input jack through the shift and the capture trim.
class TunedInput : public pc::InputJack {
public:
    TunedInput(std::shared_ptr<pc::InputJack> jack, double shift_hz, double ppm);
    void read(int rate_hz, float* out, size_t count) override;
    // The shift's and the trim's filters hold a few milliseconds, far less
    // than the blocks a capture waits for after the jack's end.
    bool exhausted() const override { return jack_->exhausted(); }

    // The shift on the way in; any thread may change it while the PC runs
    // (the window tunes), taking effect at the next read.
    void set_shift(double shift_hz) { shift_.set(shift_hz); }
    // The radio's audio, before the shift, also goes to `waterfall`. Set
    // before the program starts.
    void show_on(Waterfall* waterfall) { waterfall_ = waterfall; }

private:
    class Source;
    void restart(int rate_hz);
    // `n` samples of the jack at the card's nominal rate, shifted.
    void fetch(float* out, size_t n);

    std::shared_ptr<pc::InputJack> jack_;
    double ppm_;
    LiveShift shift_;
    int rate_ = 0;
    std::unique_ptr<Resampler> trim_;
    std::unique_ptr<Source> source_;
    Waterfall* waterfall_ = nullptr;
    std::vector<float> for_waterfall_;  // at rate_, not yet fed
};

// The output jack through the playback trim, the shift and the shaping
// (unless `shape` is false: the card's samples go out hard-keyed). The
// shaping's delay (TransmitShape::delay_samples, a few milliseconds) is
// well within the push-to-talk's tail, and what the filter holds when the
// card stops is only silence: every transmission ends in a character time
// of silence, far longer than the filter.
class TunedOutput : public pc::OutputJack {
public:
    TunedOutput(std::shared_ptr<pc::OutputJack> jack, double shift_hz, double ppm, bool shape = true);
    void write(int rate_hz, const float* samples, size_t count) override;
    void set_shift(double shift_hz) { shift_.set(shift_hz); }

private:
    void restart(int rate_hz);
    void pass(const float* samples, size_t n);

    std::shared_ptr<pc::OutputJack> jack_;
    double ppm_;
    LiveShift shift_;
    bool shapes_;
    int rate_ = 0;
    std::unique_ptr<Resampler> trim_;
    std::unique_ptr<TransmitShape> shape_;  // at rate_, made at the first write
    std::vector<float> scratch_;
};

// Wraps the jacks for `tuning`; at the defaults the input jack comes back
// as it is, and so does the output jack when its transmission goes out raw,
// unless `always` (the window, which may tune while the PC runs).
// Null jacks stay null.
std::shared_ptr<pc::InputJack> tune_input(std::shared_ptr<pc::InputJack> jack, const Tuning& tuning,
                                          bool always = false);
std::shared_ptr<pc::OutputJack> tune_output(std::shared_ptr<pc::OutputJack> jack, const Tuning& tuning,
                                            bool always = false);

}  // namespace host
