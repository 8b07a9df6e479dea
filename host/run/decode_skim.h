#pragma once
// --decode --skim: each recording read once, brought to the receive rate
// once, and every Hell signal in it received by a PC of its own (Skimmer),
// the tapes in --tape-dir by hour and tone. The files are read one after
// the other; the receivers of a file run at once, as many as it has
// signals (at most --skim-max).
#include <iosfwd>

#include "host/run/options.h"

namespace host {

// 0 when every file was skimmed; 2 when any was refused or a receiver
// failed (each said on `err`). Each receiver is a copy of this process
// running `program` on its PC, as this executable would run it started
// again: what every start makes (the libraries linked, the reader's
// shapes) is made once.
int run_decode_skim(const HostOptions& options, void (*program)(), std::ostream& out, std::ostream& err);

}  // namespace host
