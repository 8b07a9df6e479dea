#pragma once
// One file of --decode and the PC that decodes it: this executable started
// again in a process of its own, in a scratch folder, its messages read
// through pipes.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/run/options.h"

namespace host {

struct DecodeJob {
    using Clock = std::chrono::steady_clock;
    std::string input;                // as the caller named it
    std::filesystem::path input_path; // absolute
    std::filesystem::path tape_path;  // absolute
    double seconds = 0;               // the recording's length
    std::string refusal;              // why it is not decoded, once known
    // While running.
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out_text, err_text;
    std::filesystem::path scratch;
    int scratch_lock = -1;  // held while the PC runs (scratch_folder.h)
    double done_seconds = 0;
    Clock::time_point started;
    double wall_seconds = 0;
    bool finished = false;
};

// The length of a recording from its header; an empty string, else why the
// file is refused.
std::string probe(DecodeJob& job);

// How a start went: the PC runs; it cannot start, and the refusal says why;
// or the system is out of the descriptors or processes it takes, and the
// file waits for a PC to end (the refusal says why, should none be left).
// Any scratch folder of a PC that did not start is removed.
enum class Started { yes, refused, later };
Started start(DecodeJob& job, const HostOptions& options, const std::string& call_sign);

// The PC's scratch folder removed, and its lock let go.
void remove_scratch(DecodeJob& job);

// How many PCs the process's limits let run at once: each holds two pipes
// here and its own tasks in the user's count of processes.
int pcs_the_limits_allow();

// What the PC wrote, from a pipe that poll found ready; a pipe at its end
// is closed and its descriptor set to -1. The output's "tape SECONDS" lines
// move the job's progress.
void read_output(DecodeJob& job);
void read_errors(DecodeJob& job);

// What a PC said when it refused its file: its last "zavuziza: " line, else
// how it ended.
std::string reason(const DecodeJob& job, int status);

// "%.*f": a number as the PCs' command lines and the reports write it.
std::string fixed_point(double v, int decimals);

}  // namespace host
