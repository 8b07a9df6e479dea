#include "shell/shell.h"

// Written once at start-up, before the program's own mixer setting, and
// written back once at a normal exit.
uint8_t sb16paras[24];
