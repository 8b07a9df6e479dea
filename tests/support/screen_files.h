#pragma once
// Reading back what a run saved: <shot> PNGs, <text> dumps, any file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// A picture as dots of 0x00RRGGBB, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> dots;
    uint32_t at(int x, int y) const { return dots[size_t(y) * size_t(width) + size_t(x)]; }
};

// Throws std::runtime_error when the file is missing or not a picture.
Picture read_png(const std::filesystem::path& path);

// The rows of a <text> dump (25 lines, trailing blanks removed), without
// their line ends. Throws std::runtime_error when the file is missing.
std::vector<std::string> read_text_dump(const std::filesystem::path& path);

// The whole file as bytes. Throws std::runtime_error when it is missing.
std::string read_file(const std::filesystem::path& path);

// 6-bit VGA colour components as the screen's 0x00RRGGBB.
constexpr uint32_t rgb6(unsigned r, unsigned g, unsigned b) {
    auto to8 = [](unsigned v) { return (v << 2) | (v >> 4); };
    return to8(r) << 16 | to8(g) << 8 | to8(b);
}

}  // namespace support
