#pragma once
// A skimmer's receiver's side of its tuning: the skimmer writes the tone of
// its signal as it drifts, a line "tone HZ" at a time, to the receiver's
// descriptor 3; a thread of the receiver's reads them and tunes its jacks
// and its tape's margin, as a click on the waterfall does. Lines that do
// not read as a tone in the band are ignored; the descriptor's end, or the
// station's, stops the thread.
#include <atomic>
#include <string>
#include <thread>

#include "station/tuning/tuning_control.h"

namespace host {

class SkimTones {
public:
    // Takes `fd`; `tuning` must outlive this.
    SkimTones(int fd, TuningControl& tuning);
    ~SkimTones();
    SkimTones(const SkimTones&) = delete;
    SkimTones& operator=(const SkimTones&) = delete;

private:
    void run();
    void take(const std::string& line);

    int fd_;
    TuningControl& tuning_;
    // Closed when the station goes: the thread sleeps until a tone comes or
    // this, waking at nothing else.
    int stop_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace host
