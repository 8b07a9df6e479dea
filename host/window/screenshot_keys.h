#pragma once
// What the window's PrintScreen keys save: the PC's screen as the window
// has it (PrintScreen, F12), or the tape (Shift+PrintScreen), each as a PNG
// under a name of its own in the current directory. Either says on stderr
// where it went, or why it did not.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// A name in the current directory that is not taken yet:
// zavuziza-YYYYMMDD-HHMMSS`kind`.png (with -2, -3... before `kind` when
// taken), in local time.
std::string screenshot_name(const std::string& kind = "");

// 640x480 dots of 0x00RRGGBB, without the cursor.
void save_screenshot(const std::vector<uint32_t>& screen);

// `save_tape` writes the tape to the file it is given (throws TapeError or
// HostError).
void save_tape_picture(const std::function<void(const std::string&)>& save_tape);

}  // namespace host
