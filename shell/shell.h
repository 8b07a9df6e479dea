#pragma once
// The program shell: start-up, the tables built there, the call sign and its
// file, the main menu and the orderly exit.
#include <cstdint>
#include <cstdio>

#include "platform/graphics.h"

extern palettetype newpalette;  // the colour scale of the graphics screens
extern uint8_t sb16paras[24];   // mixer registers 0x30-0x47 as found at start-up
extern float rcos1[100];        // rising raised-cosine edge factors
extern int16_t hellfreq[175];   // one pixel time of transmit tone, 7 cycles
extern char callsign[10];       // at most 9 characters; "X" when none is set
extern uint8_t clearit;         // 1 when the menu entry is a valid choice
extern FILE* out;               // CALLSIGN.TXT while it is written
extern FILE* in;                // CALLSIGN.TXT while it is read

// The program: start-up sequence, call sign entry, menu loop, exit.
void program_main();

// Start-up steps that tests also call on their own.
void fill_newpalette();
void build_rcos1();
void build_hellfreq();
void callsign_entry();
void menu_loop();
[[noreturn]] void exit_sequence();

// The call sign store.
void reset_fft();
void savecs();
void getcs();
