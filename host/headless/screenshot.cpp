/*
 * Saves what the PC's screen shows, either as a picture or as lines of text. The picture is packed
 * to three bytes a dot, encoded as a PNG in memory and then written in one go. The text goes row
 * by row through the same trimming that callers can use on its own.
 */
#include "host/headless/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/host_error.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace host {

void save_png(const std::vector<uint32_t>& dots, const std::string& path) {
    std::vector<uint8_t> rgb(dots.size() * 3);
    for (size_t i = 0; i < dots.size(); ++i) {
        // The top byte is dropped: 0x00FF8040 becomes FF, 80, 40.
        rgb[3 * i] = uint8_t(dots[i] >> 16);
        rgb[3 * i + 1] = uint8_t(dots[i] >> 8);
        rgb[3 * i + 2] = uint8_t(dots[i]);
    }
    // stb's own file writer ignores write errors; the picture is made in
    // memory and written here, where a short write or a failing close (a
    // full disk) is seen.
    std::vector<unsigned char> png;
    auto append = [](void* context, void* data, int size) {
        auto& out = *static_cast<std::vector<unsigned char>*>(context);
        auto* bytes = static_cast<unsigned char*>(data);
        out.insert(out.end(), bytes, bytes + size);
    };
    // The encoder reads kWidth * kHeight dots from rgb without knowing its size, so `dots` must
    // hold at least that many.
    if (!stbi_write_png_to_func(append, &png, pc::Vga::kWidth, pc::Vga::kHeight, 3, rgb.data(), pc::Vga::kWidth * 3))
        throw HostError("cannot make the screenshot " + path);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw HostError("cannot write the screenshot " + path + ": " + std::strerror(errno));
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Kept before fclose, which may change errno.
    int error = errno;
    // The file is closed even after a short write; the first error is the one reported.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) throw HostError("cannot write the screenshot " + path + ": " + std::strerror(error));
}

std::vector<std::string> text_rows(const pc::Vga& vga) {
    std::vector<std::string> rows;
    for (int r = 0; r < pc::Vga::kRows; ++r) {
        std::string row = vga.row_text(r);
        // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole row is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

void save_text(const pc::Vga& vga, const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& row : text_rows(vga)) file << row << '\n';
    // Closing flushes the last lines, so the test below sees their failure too.
    file.close();
    if (!file) throw HostError("cannot write the text screen to " + path + ": " + std::strerror(errno));
}

}  // namespace host
