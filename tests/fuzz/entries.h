#pragma once
// The entry points shared by the libFuzzer targets and the corpus test: each
// takes one input as the fuzzer hands it over, returns 0, and aborts with a
// line on stderr when the code under test breaks a promise (an exception
// other than the one-line refusal, a value the parser should have refused).
#include <cstddef>
#include <cstdint>

namespace fuzz {

// A script, as --script TEXT or an @FILE gives it: parsed, and when it is
// accepted played on a PC without a card (keys and waits; the screen saves
// are left out, the fuzzer writes no files).
int script_input(const uint8_t* data, size_t size);

// A command line: the arguments after the program's name, separated by NUL
// bytes; after two NUL bytes in a row, the contents of the file that every
// @FILE names. Accepted, its script goes on as power-on takes it.
int options_input(const uint8_t* data, size_t size);

// The bytes of a WAV file given to --input: opened, and when accepted read
// at its own rate and at another.
int wav_input(const uint8_t* data, size_t size);

// Ends the process with a message: the input broke the promise `what`.
[[noreturn]] void broken(const char* what);

}  // namespace fuzz
