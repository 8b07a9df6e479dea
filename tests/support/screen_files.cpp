/*
 * Loads saved pictures and text into memory, turning failures to open or decode into exceptions.
 * The PNG decoder is compiled into this source by the define ahead of its header. read_text_dump
 * goes through read_file, so a missing dump throws there.
 */
#include "support/screen_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace support {

Picture read_png(const std::filesystem::path& path) {
    int width = 0, height = 0, channels = 0;
    // Asking for 3 channels makes the decoder convert grey or alpha pictures too, so the step of 3
    // below holds whatever `channels` reports.
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!data) throw std::runtime_error("cannot read the picture " + path.string() + ": " + stbi_failure_reason());
    Picture p;
    p.width = width;
    p.height = height;
    p.dots.resize(size_t(width) * size_t(height));
    // Bytes 12 34 56 (hex) become 0x123456.
    for (size_t i = 0; i < p.dots.size(); ++i)
        p.dots[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    stbi_image_free(data);
    return p;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}

std::vector<std::string> read_text_dump(const std::filesystem::path& path) {
    std::istringstream text(read_file(path));
    std::vector<std::string> rows;
    // A final line end adds no empty row: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(text, line);) rows.push_back(line);
    return rows;
}

}  // namespace support
