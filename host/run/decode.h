#pragma once
// --decode: recordings turned into tapes, one PC per file, as many at once
// as there are cores.
//
// Each PC runs in a process of its own (the program is one set of globals),
// this executable started again with argv only, never through a shell, in a
// private scratch folder that holds a copy of the caller's CALLSIGN.TXT (or
// N0CALL); so nothing in the caller's folder changes but the tapes. Each
// enters the receive screen, receives the whole file and its last sample's
// way through the filter, writes FILE.png beside the file (or in
// --tape-dir) and switches off.
#include <iosfwd>

#include "host/run/options.h"

namespace host {

// 0 when every file was decoded; 2 when any was refused (each named on
// `err`), the others decoded all the same.
// `program`: what each PC runs (--skim's receivers run it in a copy of
// this process).
int run_decode(const HostOptions& options, void (*program)(), std::ostream& out, std::ostream& err);

}  // namespace host
