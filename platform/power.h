#pragma once
// Switching the stand-in PC on: reads the PC's settings from the command
// line, sets up the host (window or headless), runs the program on the PC and
// returns the exit status for the shell.
int power_on(int argc, char** argv, void (*program)());
