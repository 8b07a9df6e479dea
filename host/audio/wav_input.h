#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/resampled_read_ahead.h"
#include "host/audio/resampler.h"
#include "host/audio/riff_chunks.h"
#include "platform/pc/audio_jack.h"

typedef struct sf_private_tag SNDFILE;

namespace host {

// The card's input jack playing a WAV file (--input): any rate, any number
// of channels, mixed to one (the microphone input is mono) by averaging.
// The file is streamed from disk. At opening only its header is read: a
// file shorter than its header says, one that is not a regular file (a
// FIFO, a device), one whose rate no sound file has, or one whose coding
// cannot be read from any point is refused before the program starts. A
// data chunk that gives no length (a recorder that never finished its
// header) is read to the end of the file, and said on standard error.
//
// The jack keeps the file's own time. At the file's rate the samples come
// out exactly as stored; at any other rate they are resampled, and a change
// of rate goes on from the point in the file that the time so far has
// reached. After the end of the file the jack is silent.
class WavInputJack : public pc::InputJack {
public:
    // Throws HostError (naming the file) for a missing or unreadable file,
    // one that is not a WAV file, one whose chunk list holds no fmt or data
    // chunk for it (read_wav_chunks), one without channels, or one shorter
    // than its header says.
    // `say_unsized`: whether a data chunk without a length is said on
    // standard error (a look at the file before the run says nothing).
    explicit WavInputJack(const std::string& path, bool say_unsized = true);
    ~WavInputJack() override;

    void read(int rate_hz, float* out, size_t count) override;
    // The end of the file has come out (the resampler's tail as well).
    bool exhausted() const override;

    int file_rate() const { return reader_.rate; }
    int64_t file_frames() const { return frames_; }
    // Its bext origination, when it has one.
    const std::optional<WavOrigination>& origination() const { return origination_; }

private:
    // Mono frames of the file from a position on, in 16-bit sample units.
    struct Reader : Resampler::Source {
        SNDFILE* file = nullptr;
        int rate = 0;
        int channels = 0;
        int64_t frames = 0;
        int64_t next_frame = 0;  // the frame the next call returns
        bool may_be_non_finite = false;
        bool sixteen_bit = false;  // 16-bit PCM, read as words
        // Read ahead of next_frame: mono[used..buffered) are the frames
        // from next_frame on, already mixed down and scaled.
        size_t chunk_frames = 0;
        std::vector<float> interleaved;
        std::vector<float> mono;
        std::vector<int16_t> words;
        size_t buffered = 0, used = 0;
        void seek(int64_t frame);
        void next(float* out, size_t n) override;
        size_t in_place(const float** data, size_t most) override;
        bool fill();  // the next chunk from the file; false at its end
    };

    // The file position that the time spent at the current rate has reached.
    int64_t position() const;
    void change_rate(int rate_hz);
    // Hands out `count` resampled samples, a block of the read-ahead at a time.
    void take_resampled(float* out, size_t count);

    struct OpenFile;  // the file as libsndfile is shown it

    std::string path_;
    std::unique_ptr<OpenFile> file_;
    Reader reader_;
    std::optional<WavOrigination> origination_;
    int rate_ = 0;          // the rate of the current stretch, 0 before the first read
    int64_t start_ = 0;     // file frame where the stretch began
    int64_t made_ = 0;      // samples made since then
    // The file's frames as far as the samples handed out know: the reader
    // finds a file that shrank under it (on the read-ahead's thread).
    int64_t frames_ = 0;
    // Null while the rates are equal. The resampler's output is drawn in
    // large blocks, as the card asks for a few hundred samples at a time:
    // the block at hand and what of it is handed out.
    std::unique_ptr<ResampledReadAhead> resampled_;
    const float* block_ = nullptr;
    size_t block_size_ = 0, block_used_ = 0;
};

// A WAV file's bext origination, read as the input jack reads the file;
// none when it has none or the jack refuses the file.
std::optional<WavOrigination> wav_origination(const std::string& path);

// That origination as a moment, in seconds since 1970-01-01 00:00 UTC (the
// format keeps no zone; it is taken as UTC), any year the format can write.
// Nothing when the file has none or it does not read as a date and time
// that exist.
std::optional<std::chrono::sys_seconds> bext_origin(const std::string& path);

}  // namespace host
