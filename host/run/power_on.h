#pragma once
// Switching the stand-in PC on: reads the PC's settings from the command
// line, sets up the host (window or headless), runs the program on the PC and
// returns the exit status for the shell.
#include <iosfwd>

namespace host {

// Reads the options, sets up the PC and the host (window or headless), runs
// the program and returns the exit status: the program's 0 or 1, 2 for an
// error in the options or a file they name, 3 when the PC was switched off.
// The power switch of platform/power_switch.h is this with standard output
// and standard error; tests give streams of their own to run a program of
// their own on a PC set up from a command line and read what the host printed.
// `out` gets the device list, `err` the one-line messages and, when the
// program ends with status 1, the non-blank rows of its text screen.
int power_on(int argc, char** argv, void (*program)(), std::ostream& out, std::ostream& err);

}  // namespace host
