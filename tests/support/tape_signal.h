#pragma once
// Recordings for the tape's end-to-end tests: Hell text over a little noise
// (so that the band shows every level, not only black and white), as WAV
// files with or without a broadcast-wave time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tapecheck {

// At least `seconds` of "CQ DE AB1CD ..." text keyed for 21446 Hz over noise
// seeded by `seed`.
std::vector<int16_t> hell_recording(double seconds, uint32_t seed = 1);

// Writes the samples at `rate_hz`; with `bext` ("2024-03-01", "14:05:00"),
// a broadcast-wave time.
void write_recording(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate_hz,
                     std::optional<std::pair<std::string, std::string>> bext = std::nullopt);

}  // namespace tapecheck
