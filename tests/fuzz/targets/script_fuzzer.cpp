// libFuzzer target: see fuzz::script_input.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::script_input(data, size); }
