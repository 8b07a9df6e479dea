#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/resampler.h"
#include "platform/pc/audio_jack.h"

typedef struct sf_private_tag SNDFILE;

namespace host {

// --output: records what the card converts, exactly as the program handed
// it over, as a 16-bit mono PCM WAV file.
//
// The file takes the rate of the first conversion. Conversions at that rate
// go into the file unchanged; one at another rate (a later mode) is
// resampled to the file's rate, so that the recording keeps its speed and
// pitch. Stretches follow each other without the pauses between them. The
// header is brought up to date with every write, so that the file is a
// complete WAV file at any moment, and finished when the tap is destroyed.
// A recording with nothing in it is an empty file at 8000 Hz.
//
// A write that fails (a full disk) loses the recording: it is said at once
// on standard error, and with `failure_stops_pc` (headless, where the
// recording is the point of the run) the PC is switched off with status 2.
class WavOutputTap : public pc::ConverterTap {
public:
    // Creates the file; throws HostError when it cannot be written.
    explicit WavOutputTap(const std::string& path, bool failure_stops_pc = false);
    ~WavOutputTap() override;

    void converted(int rate_hz, const int16_t* samples, size_t count) override;

    // Finishes the file (the destructor does it too).
    void close();

    int file_rate() const { return file_rate_; }

private:
    void start(int rate_hz);
    void write(const int16_t* samples, size_t count);
    void write_resampled(const float* samples, size_t count);
    void finish_resampling();
    void fail(std::string why);

    std::string path_;
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    int file_rate_ = 0;
    bool failed_ = false;
    bool failure_stops_pc_ = false;
    bool closing_ = false;  // no switch-off from the destructor
    std::unique_ptr<Resampler> resampler_;  // from another rate to the file's
    std::vector<float> in_;
    std::vector<int16_t> out_;
};

}  // namespace host
