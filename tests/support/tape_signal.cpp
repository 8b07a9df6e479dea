#include "support/tape_signal.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/hell_signal.h"

namespace tapecheck {

std::vector<int16_t> hell_recording(double seconds, uint32_t seed) {
    std::vector<int16_t> out;
    const size_t want = size_t(seconds * hell::kTxRateHz);
    int n = 0;
    while (out.size() < want) {
        std::vector<int16_t> text = hell::keyed("CQ DE AB1CD " + std::to_string(n++) + " ", 0.5);
        out.insert(out.end(), text.begin(), text.end());
    }
    out.resize(want);
    uint32_t state = seed;
    for (int16_t& s : out) {
        state = state * 1664525u + 1013904223u;
        const int noise = int(state >> 20) - 2048;  // about -2048..2047
        s = int16_t(std::clamp(int(s) + noise, -32768, 32767));
    }
    return out;
}

void write_recording(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate_hz,
                     std::optional<std::pair<std::string, std::string>> bext) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path.string());
    if (bext) {
        SF_BROADCAST_INFO b{};
        std::memcpy(b.origination_date, bext->first.data(), std::min<size_t>(10, bext->first.size()));
        std::memcpy(b.origination_time, bext->second.data(), std::min<size_t>(8, bext->second.size()));
        sf_command(f, SFC_SET_BROADCAST_INFO, &b, sizeof b);
    }
    const sf_count_t written = sf_write_short(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    if (written != sf_count_t(samples.size())) throw std::runtime_error("short write of " + path.string());
}

}  // namespace tapecheck
