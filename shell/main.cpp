/*
 * Passes program_main to power_on as a callback; power_on's result becomes the process's exit
 * status.
 */
#include "platform/power_switch.h"
#include "shell/shell.h"

int main(int argc, char** argv) { return power_on(argc, argv, program_main); }
