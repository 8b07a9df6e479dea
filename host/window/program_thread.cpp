/*
 * Carries the program's end, by return or exception, from its own thread to result()'s caller.
 */
#include "host/window/program_thread.h"

#include <utility>

namespace host {

ProgramThread::ProgramThread(void (*program)(), std::function<void()> ended) {
    thread_ = std::thread([this, program, ended = std::move(ended)] {
        try {
            program();
            status_ = 0;
        } catch (const pc::ProgramExit& e) {
            status_ = e.status;
        } catch (const pc::PowerOff& e) {
            power_off_ = e;
        } catch (...) {
            error_ = std::current_exception();
        }
        // Follows the outcome's stores: this release pairs with the acquire in done().
        done_.store(true, std::memory_order_release);
        // Comes last, so that ended() already finds done() true.
        ended();
    });
}

int ProgramThread::result(bool closed_here) {
    // Set only when something other than ProgramExit or PowerOff was thrown.
    if (error_) std::rethrow_exception(error_);
    if (power_off_) {
        if (closed_here) return power_off_->status;
        throw *power_off_;
    }
    return status_;
}

}  // namespace host
