#pragma once
#include "platform/host/options.h"
#include "platform/pc/machine.h"

namespace host {

// Runs the program on the PC with the window as its screen, keyboard and
// speaker. Returns the exit status. Throws HostError when no window can be
// opened (no display).
int run_window(pc::Machine& machine, const HostOptions& options, void (*program)());

}  // namespace host
