#pragma once
// Reading a tape back as another tool would: through libpng, which checks
// every chunk's checksum and the image data's, and fails on a file that is
// cut short.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/screen_files.h"

namespace tapecheck {

struct TapeFile {
    support::Picture picture;
    std::map<std::string, std::string> text;  // the tEXt chunks
    int lines() const { return picture.height / 56; }
};

// Throws std::runtime_error, with libpng's reason, when the file is not a
// whole, valid PNG.
TapeFile read_tape(const std::filesystem::path& path);

// Whether the band of line `k` (x 80..679) equals the band of a screen
// shot (y 200..254, x 0..599) in the columns [first, last]; the first
// differing dot is described in `why`.
bool band_equals(const TapeFile& tape, int k, const support::Picture& shot, int first_column, int last_column,
                 std::string* why);

// Whether the band of a shot is black in the columns [first, last].
bool band_black(const support::Picture& shot, int first_column, int last_column);

}  // namespace tapecheck
