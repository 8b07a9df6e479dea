#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A WAV file's broadcast-wave (bext) origination date and time as stored
// ("yyyy-mm-dd", "hh:mm:ss").
struct WavOrigination {
    std::string date, time;
};

// What the chunk list of a WAV file (RIFF, its big-endian form RIFX, or
// RF64 with 64-bit sizes in its ds64 chunk) says about its sound.
struct WavChunks {
    enum class Form { riff, rifx, rf64 };
    Form form = Form::riff;
    std::vector<unsigned char> fmt;  // the fmt chunk's body, as stored
    uint64_t data_start = 0;         // file offset of the first byte of sound
    uint64_t data_bytes = 0;         // bytes of sound from there
    // The data chunk gives no length (a recorder that never finished its
    // header): the sound runs to the end of the file.
    bool unsized = false;
    std::optional<WavOrigination> origination;  // from a bext chunk
    std::string refusal;                        // why the file cannot be read; empty when it can
};

// Walks the chunk list of the file `fd` of `size` bytes. The walk is
// bounded: each step moves forwards, no chunk is followed past the file's
// end (one that claims more ends the list), and at most a fixed number of
// chunks is looked at. A data chunk that claims more than the file holds is
// refused as truncated; so are a file without fmt or data chunk, one whose
// fmt chunk comes after its sound, and one with two data chunks.
WavChunks read_wav_chunks(int fd, uint64_t size);

// A header of the file's own form holding only its fmt chunk and a data
// chunk of `chunks.data_bytes`: followed by the file's sound bytes it is
// the file as a reader of WAV files needs to see it, whatever other chunks
// the file has.
std::vector<unsigned char> canonical_wav_header(const WavChunks& chunks);

}  // namespace host
