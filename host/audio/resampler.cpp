#include "host/audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace host {

namespace {
// Input is drawn and output handed over in blocks of this many samples:
// smaller blocks cost more calls, larger ones make soxr move more of its
// own buffers about (counted: 2048 is the least work for a file).
constexpr size_t kBlock = 2048;
}  // namespace

Resampler::Resampler(double in_rate, double out_rate, Quality quality, bool low_latency, bool precise_ratio)
    : in_rate_(in_rate), out_rate_(out_rate), in_(kBlock), out_(kBlock) {
    soxr_quality_spec_t q =
        soxr_quality_spec(quality == Quality::high ? SOXR_HQ : SOXR_MQ, precise_ratio ? SOXR_HI_PREC_CLOCK : 0);
    // One thread: the resampler runs inside the caller's time budget and
    // must not start threads of its own.
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    if (low_latency) {
        // Smaller transforms: the output comes in blocks of tens of
        // milliseconds rather than of a good part of a second.
        rt.log2_min_dft_size = 8;
        rt.log2_large_dft_size = 8;
    }
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(in_rate, out_rate, 1, &error, &io, &q, &rt);
    if (!soxr_ || error)
        throw std::runtime_error("cannot resample from " + std::to_string(in_rate) + " to " +
                                 std::to_string(out_rate) + " Hz: " + soxr_strerror(error));
}

Resampler::~Resampler() { soxr_delete(soxr_); }

size_t Resampler::supply(void* self, const void** data, size_t requested) {
    auto* r = static_cast<Resampler*>(self);
    // soxr reads the samples before it asks again, which is as long as the
    // source keeps them.
    const float* held = nullptr;
    if (size_t n = r->source_->in_place(&held, requested)) {
        *data = held;
        return n;
    }
    size_t n = std::min(requested, r->in_.size());
    r->source_->next(r->in_.data(), n);
    *data = r->in_.data();
    return n;
}

void Resampler::pull(Source& source, float* out, size_t n) {
    if (source_ != &source) {
        source_ = &source;
        soxr_set_input_fn(soxr_, &Resampler::supply, this, kBlock);
    }
    // The source never ends, so soxr_output fills the whole request.
    size_t made = 0;
    while (made < n) {
        size_t got = soxr_output(soxr_, out + made, n - made);
        if (got == 0) throw std::runtime_error(std::string("resampler failed: ") + soxr_strerror(soxr_error(soxr_)));
        made += got;
    }
}

size_t Resampler::process(const float* in, size_t n, size_t* used) {
    size_t idone = 0, odone = 0;
    soxr_error_t error = soxr_process(soxr_, in, n, &idone, out_.data(), out_.size(), &odone);
    if (error) throw std::runtime_error(std::string("resampler failed: ") + soxr_strerror(error));
    if (used) *used = idone;
    return odone;
}

void Resampler::clear() {
    soxr_clear(soxr_);
    source_ = nullptr;
}

std::unique_ptr<Resampler> device_resampler(int from_hz, int to_hz) {
    if (from_hz == to_hz) return nullptr;
    return std::make_unique<Resampler>(from_hz, to_hz, Resampler::Quality::medium, true);
}

}  // namespace host
