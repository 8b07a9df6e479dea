#pragma once
// The terminal keying a real rigctld: run in the background in real time,
// with its guardian found among its children, and the PTT read beside it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/rig_server.h"
#include "support/run.h"

namespace rigtest {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0);

// The terminal running headless in real time in the background, its
// standard error kept in a file.
class Terminal {
public:
    Terminal(const support::TempDir& dir, const std::vector<std::string>& args);
    ~Terminal();  // killed if still running
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    Clock::time_point started() const { return started_; }
    void signal(int s);
    // The rig's guardian: the terminal's child process; -1 when it has none.
    pid_t guardian() const;
    // The exit status, or -1 for a signal; -2 when it is still running at
    // `bound` (0: only a look). Once ended, the same again.
    int wait(std::chrono::seconds bound = std::chrono::seconds(60));
    std::string err() const;

private:
    std::filesystem::path err_path_;
    pid_t pid_ = -1;
    int status_ = -2;
    Clock::time_point started_;
};

// The standard arguments of a run against `rig`: real time, the network rig
// keyed through CAT, the call sign typed first.
std::vector<std::string> rig_args(const RigServer& rig, const std::string& script,
                                  std::vector<std::string> extra = {});

// Waits (bounded) until `rig` reads `ptt`; false when it never did.
bool ptt_becomes(const RigServer& rig, int ptt, std::chrono::milliseconds bound);

// PTT readings in the background, each with its time since `t0`.
class PttLog {
public:
    PttLog(const RigServer& rig, Clock::time_point t0, bool also_frequency = false);
    ~PttLog() { stop(); }
    void stop();
    struct Reading {
        double t;
        int ptt;
    };
    std::vector<Reading> readings();
    // Every reading within [from, to) is `ptt`, and there is one.
    bool all(double from, double to, int ptt);
    bool some(double from, double to, int ptt);
    double last(int ptt);  // the time of the last reading of `ptt`; -1: none
    int frequency_failures();
    std::string timeline();

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Reading> readings_;
    int frequency_failures_ = 0;
};

}  // namespace rigtest
