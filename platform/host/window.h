#pragma once
#include "platform/host/options.h"
#include "platform/pc/machine.h"

namespace host {

// Throws HostError when there is no display to open a window on, before
// anything else of the PC is switched on.
void require_display();

// Runs the program on the PC with the window as its screen, keyboard and
// speaker. Returns the exit status. Throws HostError when no window can be
// opened (no display).
int run_window(pc::Machine& machine, const HostOptions& options, void (*program)());

}  // namespace host
