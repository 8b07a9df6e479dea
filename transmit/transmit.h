#pragma once
// The transmit side: glyphs and column keying, the transmit screen with its
// type-ahead line and tune-up, the Morse identification and the call sign it
// sends.
#include <cstdint>
#include <cstdio>

extern const char vocab[45];         // the transmit character set
extern const int16_t hellet[44][7];  // its glyphs, one 5-bit pattern a column
extern const signed char letts[47];  // Morse elements by code - 44, dash = 1
extern const int16_t length[47];     // element counts by code - 44
extern char cs[14];                  // "DE " and the call sign
extern float rcos1[100];             // rising raised-cosine edge factors, built at start-up
extern int16_t hellfreq[175];        // one pixel time of transmit tone, 7 cycles, built at start-up

// The station call sign that the identification sends, and its file
// CALLSIGN.TXT in the current directory.
extern char callsign[10];  // at most 9 characters; "X" when none is set
extern FILE* out;          // CALLSIGN.TXT while it is written
extern FILE* in;           // CALLSIGN.TXT while it is read
// Loads the file when it exists, else creates it from callsign.
void reset_fft();
// Writes callsign to the file and reads it back.
void savecs();
// Reads the file's first word into callsign.
void getcs();

void hellschsend(char c);
void hellschtx();
void morsewind();
void cwid();
