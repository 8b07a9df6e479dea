/*
 * Writes test recordings through libsndfile. The constructor opens the file and, where the layout
 * has a bext time, stamps it; each write then hands over its samples and compares the count that
 * comes back with the count it asked for. The handle belongs to the writer and is closed with it,
 * so read the recording back only once the writer is gone. The write_wav functions use a temporary
 * writer, which is gone when they return.
 */
#include "support/wav_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace support {

namespace {

SNDFILE* open_for_writing(const std::filesystem::path& path, int rate_hz, const WavLayout& layout) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = layout.channels;
    info.format = layout.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed sf_open gives no handle to ask, so sf_strerror gets null and tells of the failed
    // open.
    if (!file) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    return file;
}

// The stamp goes in before any sound: libsndfile writes the bext chunk
// ahead of the data.
void stamp(SNDFILE* file, const std::filesystem::path& path, const BroadcastTime& time) {
    SF_BROADCAST_INFO bext{};
    // The bext fields have a fixed width and no terminator. "2024-03-01" fills the date's 10
    // characters exactly; a longer text is cut, and a shorter one leaves zeros from bext{} behind
    // it.
    std::memcpy(bext.origination_date, time.date.data(), std::min(sizeof bext.origination_date, time.date.size()));
    std::memcpy(bext.origination_time, time.time.data(), std::min(sizeof bext.origination_time, time.time.size()));
    if (sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) {
        // The throw leaves WavWriter's constructor, so its destructor will not run and the handle
        // has to be closed here.
        sf_close(file);
        throw std::runtime_error("cannot stamp " + path.string() + " with a broadcast-wave time");
    }
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, int rate_hz, const WavLayout& layout)
    : path_(path), file_(open_for_writing(path, rate_hz, layout)) {
    if (layout.bext) stamp(file_, path_, *layout.bext);
}

WavWriter::~WavWriter() { sf_close(file_); }

void WavWriter::write(std::span<const int16_t> samples) {
    // Counts samples, not frames: 200 stereo samples are 100 frames. libsndfile wants whole
    // frames, so a piece must be a multiple of the channels.
    wrote(sf_write_short(file_, samples.data(), sf_count_t(samples.size())), samples.size());
}

void WavWriter::write(std::span<const float> samples) {
    wrote(sf_write_float(file_, samples.data(), sf_count_t(samples.size())), samples.size());
}

void WavWriter::wrote(sf_count_t count, size_t wanted) const {
    if (count != sf_count_t(wanted)) throw std::runtime_error("short write of " + path_.string());
}

void write_wav(const std::filesystem::path& path, std::span<const int16_t> samples, int rate_hz,
               const WavLayout& layout) {
    WavWriter(path, rate_hz, layout).write(samples);
}

void write_wav(const std::filesystem::path& path, std::span<const float> samples, int rate_hz,
               const WavLayout& layout) {
    WavWriter(path, rate_hz, layout).write(samples);
}

}  // namespace support
