/*
 * Saves the VGA screen to a file, either as an RGB PNG of its dots or as plain lines of its text
 * cells. Both ways end in a HostError when the file cannot be written.
 */
#include "platform/host/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/host/options.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_WARNINGS
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace host {

void save_png(const pc::Vga& vga, const std::string& path) {
    std::vector<uint32_t> dots;
    vga.render(dots);
    save_png(dots, path);
}

// `dots` must hold kWidth * kHeight entries, since the PNG writer reads that many whatever the
// vector's size.
void save_png(const std::vector<uint32_t>& dots, const std::string& path) {
    std::vector<uint8_t> rgb(dots.size() * 3);
    for (size_t i = 0; i < dots.size(); ++i) {
        // Red is in bits 16 to 23 and the top byte is dropped: 0x00AA5500 becomes AA, 55, 00.
        rgb[3 * i] = uint8_t(dots[i] >> 16);
        rgb[3 * i + 1] = uint8_t(dots[i] >> 8);
        rgb[3 * i + 2] = uint8_t(dots[i]);
    }
    // Cleared first, so that a failure that sets no errno is not blamed on an older error.
    errno = 0;
    if (!stbi_write_png(path.c_str(), pc::Vga::kWidth, pc::Vga::kHeight, 3, rgb.data(), pc::Vga::kWidth * 3))
        throw HostError("cannot write the screenshot " + path + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

std::vector<std::string> text_rows(const pc::Vga& vga) {
    std::vector<std::string> rows;
    for (int r = 0; r < pc::Vga::kRows; ++r) {
        std::string row = vga.row_text(r);
        // A blank row gives npos, and npos + 1 wraps to 0, so the row becomes empty but keeps its
        // place in the list.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

void save_text(const pc::Vga& vga, const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& row : text_rows(vga)) file << row << '\n';
    // Closing flushes the buffer, so the check below also catches a write that fails only then.
    file.close();
    if (!file) throw HostError("cannot write the text screen to " + path + ": " + std::strerror(errno));
}

}  // namespace host
