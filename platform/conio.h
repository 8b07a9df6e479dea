#pragma once
// The text console, keyboard and their BIOS services, as the program calls
// them. Positions are (column, row) counted from 1, relative to the current
// text window.
#include <cstddef>
#include <cstdint>

void window(int left, int top, int right, int bottom);
void clrscr();
void gotoxy(int column, int row);
int wherex();
int wherey();
void textbackground(int colour);
void textcolor(int colour);

// Formatted output at the cursor; \n goes to column 1 of the next row.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Plain text at the cursor, as cprintf("%s", text).
void cputs(const char* text);

// Formatted input: reads one line typed with echo at the cursor, with
// Backspace editing, and takes one field from it; the rest of the line is
// dropped. Returns the number of fields stored (0 or 1).
//   "%s": the first word; a word longer than the buffer holds is not stored
//         and counts as no field (nothing is written past the buffer).
//   "%i": a signed integer, decimal, 0x hexadecimal or leading-0 octal.
int cscanf_word(const char* format, char* buffer, size_t size);
int cscanf(const char* format, int* value);
int cscanf(const char* format, int16_t* value);
template <size_t N>
int cscanf(const char* format, char (&buffer)[N]) {
    return cscanf_word(format, buffer, N);
}

// Waits for one key and takes all of it, no echo; its character code (0 for
// an extended key such as an arrow).
int getch();
// Non-zero when a key is waiting.
int kbhit();
// INT 16h: 0 waits for and removes the next key and returns its code; 1
// returns the waiting key's code without taking it, or 0 when none; 2 the
// shift flags.
int bioskey(int command);
