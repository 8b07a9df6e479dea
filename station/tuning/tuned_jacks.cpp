/*
 * Puts tone shifting, clock trimming and transmit shaping between the card and its jacks. On
 * input, read pulls through the trim, which calls back into fetch for jack samples already
 * shifted; on output, write pushes through the trim into pass, which shifts, shapes and hands on
 * to the jack. So both directions shift at the nominal rate, on the radio's side of the trim.
 * Filters are built for one rate and rebuilt by restart when a call brings another.
 */
#include "station/tuning/tuned_jacks.h"

#include <algorithm>

namespace host {

namespace {
constexpr size_t kChunk = 1024;
constexpr size_t kWaterfallBlock = 128;
}

bool LiveShift::shifting() {
    const double wanted = wanted_hz_.load();
    // hz_ belongs to the jack's thread alone; other threads touch only the atomic, so the filter
    // is never retuned in the middle of a block.
    if (wanted != hz_) {
        hz_ = wanted;
        if (shift_) shift_->set_shift(wanted);
    }
    return hz_ != 0;
}

void LiveShift::process(float* samples, size_t n, int rate_hz) {
    // Built on first use, so a jack that never shifts makes no filter. Callers run shifting()
    // first, which leaves hz_ current for the new filter.
    if (!shift_ || shift_->rate_hz() != rate_hz) shift_ = std::make_unique<ToneShift>(hz_, rate_hz);
    shift_->process(samples, n);
}

// The trim's input: the jack's signal at the card's nominal rate, shifted.
class TunedInput::Source : public Resampler::Source {
public:
    explicit Source(TunedInput& in) : in_(in) {}
    void next(float* out, size_t n) override { in_.fetch(out, n); }

private:
    TunedInput& in_;
};

TunedInput::TunedInput(std::shared_ptr<pc::InputJack> jack, double shift_hz, double ppm)
    : jack_(std::move(jack)), ppm_(ppm), shift_(shift_hz) {}

void TunedInput::restart(int rate_hz) {
    rate_ = rate_hz;
    // Samples still waiting were taken at the old rate, and fetch would feed them under the new
    // one.
    for_waterfall_.clear();
    trim_.reset();
    source_ = std::make_unique<Source>(*this);
    // The card takes rate x (1 + ppm) samples in a second of the radio's.
    if (ppm_ != 0) trim_ = std::make_unique<Resampler>(rate_hz, rate_hz * (1 + ppm_ * 1e-6), Resampler::Quality::high,
                                                        /*low_latency=*/true, /*precise_ratio=*/true);
}

void TunedInput::fetch(float* out, size_t n) {
    jack_->read(rate_, out, n);
    if (waterfall_) {
        // The card reads a sample or two at a time; the waterfall takes
        // them in blocks, a few milliseconds late, rather than a lock each.
        for_waterfall_.insert(for_waterfall_.end(), out, out + n);
        // A threshold, not a fixed size: 100 samples wait, and 100 more send all 200 at once.
        if (for_waterfall_.size() >= kWaterfallBlock) {
            waterfall_->feed(rate_, for_waterfall_.data(), for_waterfall_.size());
            for_waterfall_.clear();
        }
    }
    // Shifts in place, so the waterfall's copy has to be taken before this.
    if (shift_.shifting()) shift_.process(out, n, rate_);
}

void TunedInput::read(int rate_hz, float* out, size_t count) {
    if (rate_hz <= 0) {
        jack_->read(rate_hz, out, count);
        return;
    }
    // rate_ starts at 0, so the first read at a positive rate also comes through here.
    if (rate_hz != rate_) restart(rate_hz);
    if (trim_)
        trim_->pull(*source_, out, count);
    else
        fetch(out, count);
}

TunedOutput::TunedOutput(std::shared_ptr<pc::OutputJack> jack, double shift_hz, double ppm, bool shape)
    : jack_(std::move(jack)), ppm_(ppm), shift_(shift_hz), shapes_(shape), scratch_(kChunk) {}

void TunedOutput::restart(int rate_hz) {
    rate_ = rate_hz;
    trim_.reset();
    shape_.reset();
    if (shapes_) shape_ = std::make_unique<TransmitShape>(Tuning::kReceiverToneHz + shift_.hz(), rate_hz);
    // The card makes rate x (1 + ppm) samples in a second of the device's.
    if (ppm_ != 0) trim_ = std::make_unique<Resampler>(rate_hz * (1 + ppm_ * 1e-6), rate_hz, Resampler::Quality::high,
                                                        /*low_latency=*/true, /*precise_ratio=*/true);
}

void TunedOutput::pass(const float* samples, size_t n) {
    // Takes up a pending change first, so that shift_.hz() below gives the shift this block really
    // gets.
    const bool shifting = shift_.shifting();
    if (!shifting && !shape_) {
        jack_->write(rate_, samples, n);
        return;
    }
    // The band follows the tone the shift puts the transmission on.
    if (shape_) shape_->set_tone(Tuning::kReceiverToneHz + shift_.hz());
    while (n > 0) {
        // The caller's samples are const, so the work is done on copies: 2500 samples go out as
        // 1024, 1024 and 452.
        size_t m = std::min(n, scratch_.size());
        std::copy(samples, samples + m, scratch_.begin());
        if (shifting) shift_.process(scratch_.data(), m, rate_);
        if (shape_) shape_->process(scratch_.data(), m);
        jack_->write(rate_, scratch_.data(), m);
        samples += m;
        n -= m;
    }
}

void TunedOutput::write(int rate_hz, const float* samples, size_t count) {
    if (rate_hz <= 0) {
        jack_->write(rate_hz, samples, count);
        return;
    }
    if (rate_hz != rate_) restart(rate_hz);
    if (trim_)
        trim_->push(samples, count, [this](const float* s, size_t n) { pass(s, n); });
    else
        pass(samples, count);
}

std::shared_ptr<pc::InputJack> tune_input(std::shared_ptr<pc::InputJack> jack, const Tuning& tuning, bool always) {
    if (!jack || (!always && !tuning.shifts() && tuning.rx_ppm == 0)) return jack;
    // The two shifts are opposite: for a tone of 1500 Hz, about -642.16 Hz here and +642.16 Hz in
    // tune_output.
    return std::make_shared<TunedInput>(std::move(jack), Tuning::kReceiverToneHz - tuning.tone_hz, tuning.rx_ppm);
}

std::shared_ptr<pc::OutputJack> tune_output(std::shared_ptr<pc::OutputJack> jack, const Tuning& tuning,
                                            bool always) {
    if (!jack || (!always && !tuning.shifts() && tuning.tx_ppm == 0 && !tuning.shape_tx)) return jack;
    return std::make_shared<TunedOutput>(std::move(jack), tuning.tone_hz - Tuning::kReceiverToneHz, tuning.tx_ppm,
                                         tuning.shape_tx);
}

}  // namespace host
