#include "host/run/power_on.h"
#include "shell/shell.h"

int main(int argc, char** argv) { return host::power_on(argc, argv, program_main); }
