#pragma once
// A gzip file's contents, for the fonts Debian ships compressed.
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Throws std::runtime_error naming the file when it cannot be opened or
// unpacked.
std::vector<uint8_t> gunzip(const std::string& path);

}  // namespace support
