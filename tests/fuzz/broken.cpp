/*
 * Prints the message, then aborts, which skips the atexit handlers.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/entries.h"

namespace fuzz {

void broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace fuzz
