#pragma once
// The keys that the host's own run modes type into the program (the monitor,
// and --decode's PCs), in the script's words: the program's main menu takes
// an item's number and Enter, and Esc leaves the receive screen for the menu.
#include <string_view>

namespace host {

// From the main menu to the receive screen: item 2, (Field) Hellschreiber.
inline constexpr std::string_view kReceiveKeys = "2<Enter>";

// From the receive screen back to the menu, then item 3, Exit Program.
inline constexpr std::string_view kExitKeys = "<Esc>3<Enter>";

}  // namespace host
