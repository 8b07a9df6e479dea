/*
 * Finds an unused file name from the local time, has the picture written under it and reports the
 * outcome on stderr, so that a failed save becomes a message instead of ending the caller.
 */
#include "host/window/screenshot_keys.h"

#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>

#include "host/headless/screenshot.h"
#include "host/host_error.h"

namespace host {

std::string screenshot_name(const std::string& kind) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string("zavuziza-") + stamp;
    std::string name = base + kind + ".png";
    // The stamp counts whole seconds, so a second save of the same kind within one second gets -2;
    // kinds differ in name and do not collide.
    for (int n = 2; std::filesystem::exists(name); ++n) name = base + "-" + std::to_string(n) + kind + ".png";
    return name;
}

void save_screenshot(const std::vector<uint32_t>& screen) {
    std::string name = screenshot_name();
    try {
        save_png(screen, name);
        std::cerr << "zavuziza: screenshot saved as " << name << "\n";
    } catch (const HostError& error) {
        std::cerr << "zavuziza: " << error.what() << "\n";
    }
}

void save_tape_picture(const std::function<void(const std::string&)>& save_tape) {
    std::string name = screenshot_name("-tape");
    // Catches more widely than save_screenshot, because the callback may throw more than
    // HostError.
    try {
        save_tape(name);
        std::cerr << "zavuziza: tape saved as " << name << "\n";
    } catch (const std::exception& error) {
        std::cerr << "zavuziza: the tape is not saved: " << error.what() << "\n";
    }
}

}  // namespace host
