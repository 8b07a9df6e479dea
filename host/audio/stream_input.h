#pragma once
// The card's input jack fed through a pipe (a skimmer's receiver): 32-bit
// float samples, native byte order, in 16-bit sample units, one channel at
// a fixed rate, as another process hands them over. A read waits for the
// samples it needs, so the PC runs exactly as fast as they come; when the
// pipe ends (the sender closes it, or is gone) the jack is silent and
// exhausted. At any other rate than the stream's, the samples are
// resampled.
#include <memory>
#include <vector>

#include "host/audio/resampler.h"
#include "platform/pc/audio_jack.h"

namespace host {

class StreamInputJack : public pc::InputJack {
public:
    // Takes `fd` (closed when the jack goes).
    StreamInputJack(int fd, int rate_hz);
    ~StreamInputJack() override;
    StreamInputJack(const StreamInputJack&) = delete;
    StreamInputJack& operator=(const StreamInputJack&) = delete;

    void read(int rate_hz, float* out, size_t count) override;
    bool exhausted() const override { return ended_; }
    int rate_hz() const { return rate_; }

private:
    // Reads as much as the pipe holds at a time (up to a buffer's worth),
    // so that the card's small blocks cost no system call each.
    struct Pipe : Resampler::Source {
        int fd = -1;
        bool* ended = nullptr;
        std::vector<char> buffer = std::vector<char>(64 * 1024);
        size_t used = 0, filled = 0;
        void next(float* out, size_t n) override;
    };

    int rate_;
    Pipe pipe_;
    bool ended_ = false;
    int resampled_to_ = 0;
    std::unique_ptr<Resampler> resampler_;
};

}  // namespace host
