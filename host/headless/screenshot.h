#pragma once
// Pictures of the PC's screen for runs without a window.
#include <string>
#include <vector>

#include "platform/pc/vga.h"

namespace host {

// The screen as the machine publishes it, 640x480 dots of 0x00RRGGBB (as
// the monitor shows them, without the blinking cursor), as a 640x480 RGB
// PNG. Throws HostError when the file cannot be written.
void save_png(const std::vector<uint32_t>& dots, const std::string& path);

// The 25 rows of the text screen, each with its trailing blanks removed.
// Characters are the cells' bytes as they stand.
std::vector<std::string> text_rows(const pc::Vga& vga);

// text_rows, one line each ending in '\n', always 25 lines so that line n is
// row n. Throws HostError when the file cannot be written.
void save_text(const pc::Vga& vga, const std::string& path);

}  // namespace host
