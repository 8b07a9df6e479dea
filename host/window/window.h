#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/window/strip_part.h"
#include "host/window/title_suffix.h"
#include "platform/pc/machine.h"

namespace host {

// SDL's video, up for as long as one of these lives (SDL counts them).
// Throws HostError when there is no display to open a window on: made
// before anything else of the PC is switched on, it says so first, and the
// window goes on with the same connection to the display.
class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
};

// What the station shows in the window beside the PC: the parts of the strip
// below the PC's screen, top to bottom, and the title's suffix. The window
// uses them while it runs; they must outlive it.
struct WindowStation {
    std::vector<StripPart*> strip;
    TitleSuffix* title = nullptr;
    // Saves the tape of the run to the file named (Shift+PrintScreen);
    // throws TapeError or HostError. None: the key saves a screenshot.
    std::function<void(const std::string&)> save_tape;
};

// How the window opens.
struct WindowSettings {
    int scale = 0;  // the PC's screen enlarged this many times; 0: the largest that fits the desktop
    bool fullscreen = false;
};

// Runs the program on the PC with the window as its screen, keyboard and
// speaker. Returns the exit status. Throws HostError when no window can be
// opened (no display).
int run_window(pc::Machine& machine, const WindowSettings& settings, void (*program)(),
               const WindowStation& station = {});

}  // namespace host
