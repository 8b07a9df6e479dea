#include "shell/shell.h"

void program_main() {}
