#pragma once
// The PC's power switch, as the program's main() throws it: the stand-in
// reads its settings from the command line, switches the PC on, runs
// `program` on it and returns the exit status for the shell. The PC behind
// it is the host's business; the program sees only this call.
int power_on(int argc, char** argv, void (*program)());
