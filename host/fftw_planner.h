#pragma once
// FFTW's planner (making and destroying plans) is not safe to call from two
// threads at once, and every part that makes plans shares the one library:
// so they share this one lock, wherever in the program they are.
#include <mutex>

namespace host {

inline std::mutex& fftw_planner() {
    static std::mutex lock;
    return lock;
}

}  // namespace host
