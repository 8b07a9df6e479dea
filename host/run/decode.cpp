#include "host/run/decode.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <thread>

#include "host/run/call_sign_file.h"
#include "host/run/decode_job.h"
#include "host/run/decode_skim.h"
#include "host/run/scratch_folder.h"
#include "station/reader/call_log.h"
#include "station/reader/read_text_file.h"
#include "station/tape/tape_path.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using Clock = DecodeJob::Clock;

std::string duration_text(double seconds) {
    const long s = long(std::lround(seconds));
    char t[32];
    std::snprintf(t, sizeof t, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return t;
}

// Ctrl-C, a SIGTERM or a hang-up: the PCs are stopped, their scratch
// folders removed, and the files not yet decoded are named.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop(int) { g_stop = 1; }

// The signals that stop the farm.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Catches them for as long as it lives; the caller's handlers come back
// after.
class StopSignals {
public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &old_[i]);
        g_stop = 0;
    }
    ~StopSignals() {
        for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &old_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction old_[std::size(kStopSignals)] {};
};

// The files in the order given, each with its tape, its length, or why it
// is refused before any PC starts.
std::vector<DecodeJob> plan_jobs(const HostOptions& options) {
    std::vector<DecodeJob> jobs(options.decode.size());
    std::map<fs::path, size_t> tapes;
    for (size_t i = 0; i < jobs.size(); ++i) {
        DecodeJob& job = jobs[i];
        job.input = options.decode[i];
        std::error_code ec;
        job.input_path = fs::absolute(job.input, ec);
        const fs::path dir = options.tape_dir.empty() ? job.input_path.parent_path() : fs::absolute(options.tape_dir, ec);
        job.tape_path = dir / (job.input_path.stem().string() + ".png");
        if (std::string why = probe(job); !why.empty()) {
            job.refusal = why;
            continue;
        }
        if (fs::equivalent(job.input_path, fs::path(ReadTextFile::beside_tape(job.tape_path.string())), ec)) {
            job.refusal = "its text " + ReadTextFile::beside_tape(job.tape_path.string()) + " would be the recording itself";
            continue;
        }
        if (fs::equivalent(job.input_path, job.tape_path, ec)) {
            job.refusal = "its tape " + job.tape_path.string() + " would be the recording itself";
            continue;
        }
        if (std::optional<std::string> why = refuse_tape_path(job.tape_path, options.decode, "", "CALLSIGN.TXT")) {
            job.refusal = *why;
            continue;
        }
        auto [at, fresh] = tapes.emplace(fs::weakly_canonical(job.tape_path, ec), i);
        if (!fresh) job.refusal = "its tape " + job.tape_path.string() + " is the tape of " + jobs[at->second].input;
    }
    return jobs;
}

// As many PCs as asked (else one for each core), as far as the process's
// limits allow; a number asked beyond them is said.
int pcs_at_once(const HostOptions& options, std::ostream& err) {
    const int allowed = pcs_the_limits_allow();
    if (options.jobs > allowed)
        err << "zavuziza: --jobs " << options.jobs << ": the limits on open files and processes allow " << allowed
            << " PCs at once\n";
    const int asked = options.jobs > 0 ? options.jobs : std::max(1, int(std::thread::hardware_concurrency()));
    return std::min(asked, allowed);
}

// The PCs, as many at once as asked, until every file is decoded or refused;
// on a terminal a bar of the hours decoded, else a line for each file.
class Farm {
public:
    Farm(std::vector<DecodeJob>& jobs, const HostOptions& options, std::ostream& out, std::ostream& err)
        : jobs_(jobs), options_(options), out_(out), err_(err),
          parallel_(pcs_at_once(options, err)),
          terminal_(::isatty(STDOUT_FILENO) == 1 && &out == &std::cout),
          call_sign_(read_call_sign_file(err).private_copy()),
          began_(Clock::now()) {
        for (const DecodeJob& j : jobs_) total_seconds_ += j.seconds;
    }

    // 0 when every file was decoded, else 2.
    int run() {
        while (finished_ < jobs_.size()) {
            if (g_stop && !stopping_) stop();
            start_more();
            const bool reading = read_pipes();
            reap();
            bar();
            if (!reading && running_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (terminal_) out_ << '\n';
        return refused_ > 0 ? 2 : 0;
    }

private:
    void stop() {
        stopping_ = true;
        for (DecodeJob& j : jobs_)
            if (j.pid > 0 && !j.finished) ::kill(j.pid, SIGTERM);
        for (; next_ < jobs_.size(); ++next_) {
            DecodeJob& job = jobs_[next_];
            if (job.refusal.empty()) job.refusal = "not decoded: stopped";
            job.finished = true;
            report(job);
        }
    }

    // A file the system has no room for now waits for a PC to end; with
    // none running it is refused.
    void start_more() {
        while (running_ < size_t(parallel_) && next_ < jobs_.size()) {
            DecodeJob& job = jobs_[next_];
            Started started = job.refusal.empty() ? start(job, options_, call_sign_) : Started::refused;
            if (started == Started::later && running_ > 0) {
                job.refusal.clear();
                return;
            }
            ++next_;
            if (started == Started::yes) {
                ++running_;
            } else {
                job.finished = true;
                report(job);
            }
        }
    }

    // What the running PCs said, waiting a little for it; false when no PC
    // has a pipe open.
    bool read_pipes() {
        std::vector<pollfd> fds;
        std::vector<DecodeJob*> owners;
        for (DecodeJob& j : jobs_)
            for (int* fd : {&j.out_fd, &j.err_fd})
                if (*fd >= 0) {
                    fds.push_back({*fd, POLLIN, 0});
                    owners.push_back(&j);
                }
        if (!fds.empty() && ::poll(fds.data(), nfds_t(fds.size()), 500) > 0) {
            for (size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                DecodeJob& j = *owners[k];
                if (fds[k].fd == j.out_fd)
                    read_output(j);
                else
                    read_errors(j);
            }
        }
        return !fds.empty();
    }

    // The PCs whose pipes have closed: their status, and their scratch
    // folders removed.
    void reap() {
        for (DecodeJob& j : jobs_) {
            if (j.pid < 0 || j.finished || j.out_fd >= 0 || j.err_fd >= 0) continue;
            int status = 0;
            if (::waitpid(j.pid, &status, 0) < 0) continue;
            j.wall_seconds = std::chrono::duration<double>(Clock::now() - j.started).count();
            j.finished = true;
            --running_;
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) j.refusal = reason(j, status);
            remove_scratch(j);
            report(j);
        }
    }

    void report(const DecodeJob& job) {
        ++finished_;
        if (!job.refusal.empty()) {
            ++refused_;
            if (terminal_) out_ << "\r\033[K";
            err_ << "zavuziza: " << job.input << ": refused: " << job.refusal << '\n';
        } else if (!terminal_) {
            out_ << job.input << ": tape " << job.tape_path.string() << ", " << duration_text(job.seconds)
                 << " of audio in " << fixed_point(job.wall_seconds, 1) << " s ("
                 << fixed_point(job.seconds / std::max(job.wall_seconds, 1e-3), 0) << "x real time)\n";
        }
    }

    void bar() const {
        if (!terminal_) return;
        double done = 0;
        for (const DecodeJob& j : jobs_) done += j.finished ? j.seconds : j.done_seconds;
        const double wall = std::chrono::duration<double>(Clock::now() - began_).count();
        const int width = 30;
        const int filled = total_seconds_ > 0 ? int(width * done / total_seconds_) : width;
        out_ << "\r[" << std::string(size_t(std::min(filled, width)), '#')
             << std::string(size_t(width - std::min(filled, width)), ' ') << "] " << finished_ << "/" << jobs_.size()
             << " files, " << fixed_point(done / 3600, 2) << " of " << fixed_point(total_seconds_ / 3600, 2)
             << " h of audio, " << fixed_point(done / std::max(wall, 1e-3), 0) << "x real time" << std::flush;
    }

    std::vector<DecodeJob>& jobs_;
    const HostOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const int parallel_;
    const bool terminal_;
    const std::string call_sign_;
    const Clock::time_point began_;
    double total_seconds_ = 0;
    size_t next_ = 0, running_ = 0, finished_ = 0, refused_ = 0;
    bool stopping_ = false;
};

}  // namespace

int run_decode(const HostOptions& options, void (*program)(), std::ostream& out, std::ostream& err) {
    // The PCs append to the calls file; one that cannot be written ends the
    // run here, before any starts.
    if (!options.calls_file.empty()) {
        try {
            CallLog{options.calls_file};
        } catch (const CallLogError& e) {
            throw HostError(std::string("--calls ") + e.what());
        }
    }
    if (options.skim) return run_decode_skim(options, program, out, err);
    // What the PCs of a killed decode left behind.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) remove_stale_scratch_folders(temp, "zavuziza-decode-");
    std::vector<DecodeJob> jobs = plan_jobs(options);
    Farm farm(jobs, options, out, err);
    StopSignals stop_signals;
    return farm.run();
}

}  // namespace host
