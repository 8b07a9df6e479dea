// libFuzzer target: see fuzz::wav_input.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::wav_input(data, size); }
