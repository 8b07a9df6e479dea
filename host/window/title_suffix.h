#pragma once
// What the window's title says after the PC's mode, e.g. a rig's frequency
// and mode ("Z A V U Z I Z A - text - 14.063.000 USB"). Set from any thread;
// the window shows it from its own.
#include <functional>
#include <mutex>
#include <string>

namespace host {

class TitleSuffix {
public:
    // Any thread. Empty: the title names the mode alone.
    void set(std::string suffix);
    std::string get() const;

    // The window, while it shows the title: `notify` is called (on the
    // setting thread, under the lock, so it must only wake) after each
    // change; nullptr when the window closes.
    void connect(std::function<void()> notify);

private:
    mutable std::mutex mutex_;
    std::string suffix_;
    std::function<void()> notify_;
};

}  // namespace host
