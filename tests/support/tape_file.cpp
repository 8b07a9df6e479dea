/*
 * Decodes a tape PNG into dots and text entries, and compares its bands with screen shots. A
 * libpng error travels from on_error by a long jump to the setjmp in read_tape, which turns it
 * into an exception. The band functions then work on the decoded dots alone.
 */
#include "support/tape_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tapecheck {

namespace {
// libpng requires that this handler not return. The message is copied into the caller's string
// before the jump.
void on_error(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}
}  // namespace

TapeFile read_tape(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path.string());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    TapeFile tape;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> data;
    // Gives 0 on the first pass; an error in a later libpng call lands here again with 1. Throwing
    // from here keeps the exception out of libpng's C frames.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end_info);
        throw std::runtime_error(path.string() + ": " + error);
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // The buffer size and the offsets below count on 3 bytes a dot. png_error also ends at the
    // setjmp above.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
        png_error(png, "not 8-bit RGB");
    data.resize(size_t(width) * height * 3);
    // The row pointers lead into `data`, so it must not be resized after this.
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(&data[size_t(y) * width * 3]);
    png_read_image(png, rows.data());
    png_read_end(png, end_info);
    // Text chunks may stand before or after the image data, hence both structs; for a repeated key
    // the later text wins.
    for (png_infop i : {info, end_info}) {
        png_textp text = nullptr;
        int n = png_get_text(png, i, &text, nullptr);
        for (int t = 0; t < n; ++t) tape.text[text[t].key] = std::string(text[t].text, text[t].text_length);
    }
    png_destroy_read_struct(&png, &info, &end_info);
    tape.picture.width = int(width);
    tape.picture.height = int(height);
    tape.picture.dots.resize(size_t(width) * height);
    for (size_t i = 0; i < tape.picture.dots.size(); ++i)
        tape.picture.dots[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    return tape;
}

bool band_equals(const TapeFile& tape, int k, const support::Picture& shot, int first_column, int last_column,
                 std::string* why) {
    for (int row = 0; row < 55; ++row)
        for (int x = 2 * first_column; x <= 2 * last_column + 1; ++x) {
            const uint32_t t = tape.picture.at(80 + x, 56 * k + row), s = shot.at(x, 200 + row);
            if (t != s) {
                char text[160];
                std::snprintf(text, sizeof text, "line %d, band row %d, x %d: tape %06x, screen %06x", k, row, x, t, s);
                if (why) *why = text;
                return false;
            }
        }
    return true;
}

// With first_column above last_column no dot is looked at and the answer is true.
bool band_black(const support::Picture& shot, int first_column, int last_column) {
    for (int row = 0; row < 55; ++row)
        for (int x = 2 * first_column; x <= 2 * last_column + 1; ++x)
            if (shot.at(x, 200 + row) != 0) return false;
    return true;
}

}  // namespace tapecheck
