#pragma once
// The transmit side: glyphs and column keying, the transmit screen with its
// type-ahead line and tune-up, and the Morse identification.
#include <cstdint>

extern const char vocab[45];         // the transmit character set
extern const int16_t hellet[44][7];  // its glyphs, one 5-bit pattern a column
extern const signed char letts[47];  // Morse elements by code - 44, dash = 1
extern const int16_t length[47];     // element counts by code - 44
extern char cs[14];                  // "DE " and the call sign

void hellschsend(char c);
void hellschtx();
void morsewind();
void cwid();
