#include "platform/host/window.h"

namespace host {

int run_window(pc::Machine&, const HostOptions&, void (*)()) {
    throw HostError("the window is not available in this build; use --headless");
}

}  // namespace host
