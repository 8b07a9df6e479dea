/*
 * Builds repeatable test recordings and writes them as WAV files. Numbered messages are keyed
 * until there are enough samples, then noise is laid over them.
 */
#include "support/tape_signal.h"

#include <algorithm>

#include "support/hell_signal.h"
#include "support/wav_file.h"

namespace tapecheck {

std::vector<int16_t> hell_recording(double seconds, uint32_t seed) {
    std::vector<int16_t> out;
    const size_t want = size_t(seconds * hell::kTxRateHz);
    int n = 0;
    while (out.size() < want) {
        std::vector<int16_t> text = hell::keyed("CQ DE AB1CD " + std::to_string(n++) + " ", 0.5);
        out.insert(out.end(), text.begin(), text.end());
    }
    // The last message usually overshoots and is cut: 2 s at 21446 Hz keeps 42892 samples.
    out.resize(want);
    uint32_t state = seed;
    for (int16_t& s : out) {
        // Unsigned wrap-around is intended; the same seed repeats the same noise.
        state = state * 1664525u + 1013904223u;
        const int noise = int(state >> 20) - 2048;  // about -2048..2047
        // Clamped because the sum can leave 16 bits: 32000 + 2000 becomes 32767.
        s = int16_t(std::clamp(int(s) + noise, -32768, 32767));
    }
    return out;
}

void write_recording(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate_hz,
                     std::optional<std::pair<std::string, std::string>> bext) {
    support::WavLayout layout;
    if (bext) layout.bext = support::BroadcastTime{bext->first, bext->second};
    support::write_wav(path, samples, rate_hz, layout);
}

}  // namespace tapecheck
