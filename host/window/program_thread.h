#pragma once
// The program's own thread beside the window's: the only one to touch the
// chips while the window runs.
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "platform/pc/machine.h"

namespace host {

class ProgramThread {
public:
    // Starts `program`; `ended` is called on its thread when it ends.
    ProgramThread(void (*program)(), std::function<void()> ended);
    ~ProgramThread() { join(); }
    ProgramThread(const ProgramThread&) = delete;
    ProgramThread& operator=(const ProgramThread&) = delete;

    bool done() const { return done_.load(std::memory_order_acquire); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // After join: the exit status, or the exception that ended the program
    // thrown again. A power-off from the window's own close button is the
    // operator's: its status is the status; any other (the PC's time is
    // up) goes on to power-on, as in a headless run.
    int result(bool closed_here);

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    int status_ = 0;
    std::exception_ptr error_;
    std::optional<pc::PowerOff> power_off_;
};

}  // namespace host
