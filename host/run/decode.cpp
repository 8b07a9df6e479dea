#include "host/run/decode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "station/tape/tape_time.h"
#include "host/audio/wav_input.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One pass over the band, for the progress of a file being decoded.
constexpr double kPassSeconds = 4200.0 * 16 * 2 / 7844;
// After the file's last sample: its way through the filter and the last
// capture block, with room for the program's start-up before it.
constexpr double kTailSeconds = 1.0;
// A PC that is still on this long after its file should have ended has
// hung: it is switched off and its file refused.
constexpr double kSpareSeconds = 60.0;
// What a PC's messages may fill before the rest is dropped.
constexpr size_t kMaxMessageBytes = 4096;
// The call sign file copied into a scratch folder is a word; more is not one.
constexpr std::streamsize kMaxCallSignBytes = 256;

struct Job {
    std::string input;     // as the caller named it
    fs::path input_path;   // absolute
    fs::path tape_path;    // absolute
    double seconds = 0;    // the recording's length
    std::string refusal;   // why it is not decoded, once known
    // While running.
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out_text, err_text;
    fs::path scratch;
    double done_seconds = 0;
    Clock::time_point started;
    double wall_seconds = 0;
    bool finished = false;
};

std::string call_sign_copy() {
    std::ifstream file("CALLSIGN.TXT", std::ios::binary);
    if (!file) return "N0CALL\n";
    std::string text(size_t(kMaxCallSignBytes), '\0');
    file.read(text.data(), kMaxCallSignBytes);
    text.resize(size_t(file.gcount()));
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "N0CALL\n";
    return text;
}

// The length of a recording from its header; an empty string refuses it.
// Whatever stops the file from opening refuses that file alone: the rest
// of the batch is decoded.
std::string probe(Job& job) {
    std::error_code ec;
    if (!fs::exists(job.input_path, ec)) return "no such file";
    if (fs::is_directory(job.input_path, ec)) return "a folder, not a recording";
    // The PC's own input jack looks at it, with every check it makes.
    try {
        WavInputJack jack(job.input_path.string(), /*say_unsized=*/false);
        job.seconds = double(jack.file_frames()) / jack.file_rate();
    } catch (const HostError& e) {
        const std::string why = e.what(), named = "input file " + job.input_path.string() + ": ";
        return why.rfind(named, 0) == 0 ? why.substr(named.size()) : why;
    } catch (const std::exception& e) {
        return std::string("it cannot be opened: ") + e.what();
    }
    return "";
}

std::string duration_text(double seconds) {
    const long s = long(std::lround(seconds));
    char t[32];
    std::snprintf(t, sizeof t, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return t;
}

std::string number(double v, int decimals) {
    char t[32];
    std::snprintf(t, sizeof t, "%.*f", decimals, v);
    return t;
}

bool start(Job& job, const HostOptions& options, const std::string& call_sign) {
    std::string pattern = (fs::temp_directory_path() / "zavuziza-decode-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        job.refusal = std::string("cannot make a scratch folder: ") + std::strerror(errno);
        return false;
    }
    job.scratch = pattern;
    {
        std::ofstream cs(job.scratch / "CALLSIGN.TXT", std::ios::binary);
        cs << call_sign;
        if (!cs) {
            job.refusal = "cannot write the scratch folder's CALLSIGN.TXT";
            return false;
        }
    }
    // Each value joined to its option and every path absolute, so that no
    // file name can read as an option of its own.
    std::vector<std::string> args = {
        "zavuziza",
        "--headless",
        "--input=" + job.input_path.string(),
        "--tape=" + job.tape_path.string(),
        "--tape-progress",
        "--script=2<Enter><wait " + number(job.seconds + kTailSeconds, 3) + "><Esc>3<Enter>",
        "--max-seconds=" + number(job.seconds + kTailSeconds + kSpareSeconds, 0)};
    if (options.start_time_ns) {
        const TapeTime t{*options.start_time_ns, false};
        args.push_back("--start-time=" + iso8601_text(t));
    }
    // The card's jumpers do not change what is received; its DSP version
    // goes with the PCs.
    char version[16];
    std::snprintf(version, sizeof version, "%u.%02u", unsigned(options.card.version_major),
                  unsigned(options.card.version_minor));
    args.push_back(std::string("--dsp-version=") + version);
    if (options.no_card) args.push_back("--no-card");
    // The tuning of the jacks goes with the recording.
    if (options.tone_hz != HostOptions{}.tone_hz) args.push_back("--tone=" + number(options.tone_hz, 6));
    if (options.rx_ppm != 0) args.push_back("--rx-ppm=" + number(options.rx_ppm, 6));

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        job.refusal = std::string("cannot start a PC: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        job.refusal = std::string("cannot start a PC: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = job.scratch.string();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv("/proc/self/exe", argv.data());
        static const char kFailed[] = "zavuziza: cannot start a PC\n";
        [[maybe_unused]] ssize_t w = ::write(2, kFailed, sizeof kFailed - 1);
        _exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        job.refusal = std::string("cannot start a PC: ") + std::strerror(errno);
        return false;
    }
    job.pid = pid;
    job.out_fd = out_pipe[0];
    job.err_fd = err_pipe[0];
    job.started = Clock::now();
    return true;
}

void read_into(int& fd, std::string& text, size_t cap) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        ::close(fd);
        fd = -1;
        return;
    }
    if (text.size() < cap) text.append(buffer, size_t(std::min<ssize_t>(n, ssize_t(cap - text.size()))));
}

// The PC's reports of lines written: "tape SECONDS", its PC time.
void read_progress(Job& job) {
    size_t line_end;
    while ((line_end = job.out_text.find('\n')) != std::string::npos) {
        const std::string line = job.out_text.substr(0, line_end);
        job.out_text.erase(0, line_end + 1);
        if (line.rfind("tape ", 0) == 0)
            job.done_seconds = std::min(job.seconds, std::strtod(line.c_str() + 5, nullptr) + kPassSeconds);
    }
    if (job.out_text.size() > kMaxMessageBytes) job.out_text.clear();
}

// What a PC said when it refused its file: its last "zavuziza: " line.
std::string reason(const Job& job, int status) {
    std::istringstream lines(job.err_text);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.rfind("zavuziza: ", 0) == 0) last = line.substr(10);
    if (!last.empty()) return last;
    if (WIFSIGNALED(status)) return "its PC ended with signal " + std::to_string(WTERMSIG(status));
    return "its PC ended with status " + std::to_string(WEXITSTATUS(status));
}

// Ctrl-C or a SIGTERM: the PCs are stopped, their scratch folders removed,
// and the files not yet decoded are named.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop(int) { g_stop = 1; }

}  // namespace

int run_decode(const HostOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<Job> jobs(options.decode.size());
    std::map<fs::path, size_t> tapes;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.input = options.decode[i];
        std::error_code ec;
        job.input_path = fs::absolute(job.input, ec);
        const fs::path dir = options.tape_dir.empty() ? job.input_path.parent_path() : fs::absolute(options.tape_dir, ec);
        job.tape_path = dir / (job.input_path.stem().string() + ".png");
        if (std::string why = probe(job); !why.empty()) {
            job.refusal = why;
            continue;
        }
        if (fs::equivalent(job.input_path, job.tape_path, ec)) {
            job.refusal = "its tape " + job.tape_path.string() + " would be the recording itself";
            continue;
        }
        auto [at, fresh] = tapes.emplace(fs::weakly_canonical(job.tape_path, ec), i);
        if (!fresh) job.refusal = "its tape " + job.tape_path.string() + " is the tape of " + jobs[at->second].input;
    }

    const int parallel = options.jobs > 0 ? options.jobs : std::max(1, int(std::thread::hardware_concurrency()));
    const bool terminal = ::isatty(STDOUT_FILENO) == 1 && &out == &std::cout;
    const std::string call_sign = call_sign_copy();
    const Clock::time_point began = Clock::now();
    double total_seconds = 0;
    for (const Job& j : jobs) total_seconds += j.seconds;

    struct sigaction action {}, old_int{}, old_term{};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    g_stop = 0;
    bool stopping = false;

    size_t next = 0, running = 0, finished = 0, refused = 0;
    auto report = [&](Job& job) {
        ++finished;
        if (!job.refusal.empty()) {
            ++refused;
            if (terminal) out << "\r\033[K";
            err << "zavuziza: " << job.input << ": refused: " << job.refusal << '\n';
        } else if (!terminal) {
            out << job.input << ": tape " << job.tape_path.string() << ", " << duration_text(job.seconds)
                << " of audio in " << number(job.wall_seconds, 1) << " s ("
                << number(job.seconds / std::max(job.wall_seconds, 1e-3), 0) << "x real time)\n";
        }
    };
    auto bar = [&] {
        if (!terminal) return;
        double done = 0;
        for (const Job& j : jobs) done += j.finished ? j.seconds : j.done_seconds;
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        const int width = 30;
        const int filled = total_seconds > 0 ? int(width * done / total_seconds) : width;
        out << "\r[" << std::string(size_t(std::min(filled, width)), '#')
            << std::string(size_t(width - std::min(filled, width)), ' ') << "] " << finished << "/" << jobs.size()
            << " files, " << number(done / 3600, 2) << " of " << number(total_seconds / 3600, 2) << " h of audio, "
            << number(done / std::max(wall, 1e-3), 0) << "x real time" << std::flush;
    };

    while (finished < jobs.size()) {
        if (g_stop && !stopping) {
            stopping = true;
            for (Job& j : jobs)
                if (j.pid > 0 && !j.finished) ::kill(j.pid, SIGTERM);
            for (; next < jobs.size(); ++next) {
                Job& job = jobs[next];
                if (job.refusal.empty()) job.refusal = "not decoded: stopped";
                job.finished = true;
                report(job);
            }
        }
        while (running < size_t(parallel) && next < jobs.size()) {
            Job& job = jobs[next++];
            if (job.refusal.empty() && start(job, options, call_sign)) {
                ++running;
            } else {
                job.finished = true;
                report(job);
            }
        }
        std::vector<pollfd> fds;
        std::vector<Job*> owners;
        for (Job& j : jobs)
            for (int* fd : {&j.out_fd, &j.err_fd})
                if (*fd >= 0) {
                    fds.push_back({*fd, POLLIN, 0});
                    owners.push_back(&j);
                }
        if (!fds.empty() && ::poll(fds.data(), nfds_t(fds.size()), 500) > 0) {
            for (size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Job& j = *owners[k];
                if (fds[k].fd == j.out_fd) {
                    read_into(j.out_fd, j.out_text, kMaxMessageBytes * 2);
                    read_progress(j);
                } else {
                    read_into(j.err_fd, j.err_text, kMaxMessageBytes);
                }
            }
        }
        for (Job& j : jobs) {
            if (j.pid < 0 || j.finished || j.out_fd >= 0 || j.err_fd >= 0) continue;
            int status = 0;
            if (::waitpid(j.pid, &status, 0) < 0) continue;
            j.wall_seconds = std::chrono::duration<double>(Clock::now() - j.started).count();
            j.finished = true;
            --running;
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) j.refusal = reason(j, status);
            std::error_code ec;
            fs::remove_all(j.scratch, ec);
            report(j);
        }
        bar();
        if (fds.empty() && running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (terminal) out << '\n';
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    return refused > 0 ? 2 : 0;
}

}  // namespace host
