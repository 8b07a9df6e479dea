/*
 * Carries the capture device's queued frames to the card as samples at the card's rate. Each
 * read() first decides whether to start afresh, then pulls frames through the resampler into
 * ready_, and copies out what was asked for. A shortfall becomes silence and is booked in
 * owed_frames_, which a later read pays back by discarding late frames. fresh_start() must run
 * first, as it sets the rate and resampler the other steps use.
 */
#include "host/audio/capture_jack.h"

#include <algorithm>

namespace host {

namespace {
// Scales the device's floats to the range of 16-bit words: 0.5 reaches the card as 16384.
constexpr float kFullScale = 32768.0f;
// What the device delivered goes through the resampler a burst at a time
// (4096 frames at 48 kHz), which keeps its work in few calls.
constexpr size_t kChunk = 8192;
// The card asks for at most 64 kHz; two seconds of it is far more than a
// read ever waits for.
constexpr size_t kReadyCapacity = 131072;

bool longer_than(WallClock::duration span, double seconds) { return span > std::chrono::duration<double>(seconds); }
}  // namespace

CaptureJack::CaptureJack(std::shared_ptr<SdlAudioDevice> device, std::shared_ptr<const pc::Publication> publication)
    : device_(std::move(device)), publication_(std::move(publication)), scratch_(kChunk) {
    // append() takes the capacity as its limit, so the buffer does not grow while samples stream
    // in.
    ready_.reserve(kReadyCapacity);
}

// Samples already read are removed only when the new ones would not fit behind them; whatever
// still exceeds the capacity is cut from the end.
void CaptureJack::append(const float* samples, size_t n) {
    if (ready_from_ > 0 && ready_.size() + n > ready_.capacity()) {
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_from_));
        ready_from_ = 0;
    }
    n = std::min(n, ready_.capacity() - ready_.size());
    ready_.insert(ready_.end(), samples, samples + n);
}

void CaptureJack::restart() {
    SampleFifo& queue = device_->queue();
    queue.discard(queue.size());
    if (resampler_) resampler_->clear();
    // At 7844 Hz this is 1176 zeros. The debt is cleared below because the frames it could be paid
    // from have just been discarded.
    ready_.assign(static_cast<size_t>(rate_ * kLatencySeconds), 0.0f);
    ready_from_ = 0;
    owed_frames_ = 0;
}

// Also stamps the read time and swaps the resampler, so call it once per read. The first read is
// always fresh, since rate_ starts at 0.
bool CaptureJack::fresh_start(int rate_hz, size_t asked_frames) {
    const WallClock::time_point now = WallClock::now();
    device_->keep_open(now);
    bool fresh = longer_than(now - read_at_, kIdleSeconds);
    read_at_ = now;
    if (rate_hz != rate_) {
        rate_ = rate_hz;
        resampler_ = device_resampler(device_->rate(), rate_hz);
        fresh = true;
    }
    // For 256 samples at 7844 Hz from a 48000 Hz device, asked_frames is 1566 and the limit 13566
    // frames. A missing publication counts as not capturing.
    const double queued = static_cast<double>(device_->queue().size());
    if (queued > asked_frames + kStaleSeconds * device_->rate() &&
        !(publication_ && publication_->card_direction() == pc::CardDirection::capturing))
        fresh = true;
    return fresh;
}

void CaptureJack::from_device(size_t count) {
    SampleFifo& queue = device_->queue();
    // Late frames first: the excess over what the card asks for now, up to
    // what silence stood in for.
    const size_t expected = static_cast<size_t>(count * double(device_->rate()) / rate_ +
                                                kLatencySeconds * device_->rate());
    // In the same case expected is 8766: with 9000 queued and 100 owed, 100 frames go; with 500
    // owed, only the excess of 234.
    if (owed_frames_ >= 1 && queue.size() > expected) {
        const size_t dropped = queue.discard(std::min(queue.size() - expected, static_cast<size_t>(owed_frames_)));
        owed_frames_ -= static_cast<double>(dropped);
        dropped_late_ += static_cast<int64_t>(dropped);
    }
    // Whole chunks are converted, so a surplus stays in ready_ for later reads.
    while (ready() < count) {
        size_t n = queue.pop(scratch_.data(), scratch_.size());
        if (n == 0) break;
        if (resampler_)
            resampler_->push(scratch_.data(), n, [this](const float* s, size_t m) { append(s, m); });
        else
            append(scratch_.data(), n);
    }
}

void CaptureJack::read(int rate_hz, float* out, size_t count) {
    if (count == 0) return;
    // Without a valid rate nothing is booked as missing, and the division below is avoided.
    if (rate_hz <= 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const size_t asked = static_cast<size_t>(static_cast<double>(count) * device_->rate() / rate_hz);
    if (fresh_start(rate_hz, asked)) restart();
    from_device(count);
    const size_t take = std::min(count, ready());
    const float* from = ready_.data() + ready_from_;
    for (size_t i = 0; i < take; ++i) out[i] = from[i] * kFullScale;
    std::fill(out + take, out + count, 0.0f);
    missing_ += static_cast<int64_t>(count - take);
    // The debt is in device frames: 100 samples missing at 7844 Hz owe about 612 frames at 48000
    // Hz.
    owed_frames_ += static_cast<double>(count - take) * device_->rate() / rate_hz;
    ready_from_ += take;
    // Once all is read, resetting costs nothing and spares append() a move.
    if (ready_from_ == ready_.size()) {
        ready_.clear();
        ready_from_ = 0;
    }
}

}  // namespace host
