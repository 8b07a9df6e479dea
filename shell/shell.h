#pragma once
// The program shell: start-up, the tables built there, the call sign entry,
// the main menu and the orderly exit. The globals that start-up fills are
// declared with the subsystems that read them.
#include <cstdint>

extern uint8_t clearit;  // 1 when the menu entry is a valid choice

// The program: start-up sequence, call sign entry, menu loop, exit.
void program_main();

// Start-up steps that tests also call on their own.
void fill_newpalette();
void build_rcos1();
void build_hellfreq();
void callsign_entry();
void menu_loop();
[[noreturn]] void exit_sequence();
