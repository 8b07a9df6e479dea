// libFuzzer target: see fuzz::options_input.
#include <iostream>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // --help prints the option list; a fuzzer that prints it a million times
    // buries its own report.
    std::cout.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::options_input(data, size); }
