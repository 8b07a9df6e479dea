#pragma once
// What the skimmer hands its receivers: the card's settings of this run (its
// DSP version, whether there is a card, the capture clock's trim), and the
// marks the window shows for the signals being received.
#include <string>
#include <vector>

#include "host/run/options.h"
#include "host/run/skimmer.h"
#include "host/window/waterfall_strip.h"

namespace host {

std::vector<std::string> skim_pc_arguments(const HostOptions& options);

// Each signal's mark: the last line its receiver read (the window shows
// its end), or its tone until it has read one.
std::vector<WaterfallMark> marks_of(const Skimmer& skimmer);

}  // namespace host
