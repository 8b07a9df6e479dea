#pragma once
// One file of this process for inputs that the code under test opens by
// name, removed when the process ends.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Its path, in $TMPDIR or else /tmp.
const std::string& scratch_path();
// Replaces its contents.
void write_scratch(const uint8_t* data, size_t size);

}  // namespace fuzz
