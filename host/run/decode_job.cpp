#include "host/run/decode_job.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "station/reader/read_text_file.h"
#include "station/tape/tape_time.h"
#include "host/audio/wav_input.h"
#include "station/tape/tape.h"
#include "host/run/child_program.h"
#include "host/run/menu_keys.h"
#include "host/run/scratch_folder.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using Clock = DecodeJob::Clock;

// One pass over the band, for the progress of a file being decoded: 300
// columns of 14 pixels, each pixel 16 of every second sample.
constexpr double kPassSeconds = 4200.0 * 16 * 2 / Tape::kReceiveRateHz;
// After the file's last sample: its way through the filter and the last
// capture block, with room for the program's start-up before it.
constexpr double kTailSeconds = 1.0;
// A PC that is still on this long after its file should have ended has
// hung: it is switched off and its file refused.
constexpr double kSpareSeconds = 60.0;
// What the farm keeps open for each running PC (the ends of its two pipes
// and the lock on its scratch folder), what starting one takes for a moment
// on top (the other ends), and room for the files it opens itself (a
// recording's header, a scratch file).
constexpr long kDescriptorsPerPc = 3;
constexpr long kSpareDescriptors = 2 + 8;
// A PC's own tasks in the user's count: its program, its tape's writer
// and the resampler reading its recording ahead.
constexpr long kTasksPerPc = 3;
// What a PC's messages may fill before the rest is dropped.
constexpr size_t kMaxMessageBytes = 4096;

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
void read_progress(DecodeJob& job) {
    size_t line_end;
    while ((line_end = job.out_text.find('\n')) != std::string::npos) {
        const std::string line = job.out_text.substr(0, line_end);
        job.out_text.erase(0, line_end + 1);
        if (line.rfind("tape ", 0) == 0)
            job.done_seconds = std::min(job.seconds, std::strtod(line.c_str() + 5, nullptr) + kPassSeconds);
    }
    if (job.out_text.size() > kMaxMessageBytes) job.out_text.clear();
}

}  // namespace

std::string probe(DecodeJob& job) {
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
        // Whatever stops the file from opening refuses that file alone: the
        // rest of the batch is decoded.
        return std::string("it cannot be opened: ") + e.what();
    }
    return "";
}

std::string fixed_point(double v, int decimals) {
    char t[32];
    std::snprintf(t, sizeof t, "%.*f", decimals, v);
    return t;
}

namespace {

// A PC that did not start leaves no scratch folder.
Started drop_scratch(DecodeJob& job, Started how) {
    remove_scratch(job);
    return how;
}

// The pipes or the process that a PC takes could not be had: for want of
// descriptors or processes the file waits for another PC to end.
Started cannot_start(DecodeJob& job, int error) {
    job.refusal = std::string("cannot start a PC: ") + std::strerror(error);
    const bool for_now = error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
    return drop_scratch(job, for_now ? Started::later : Started::refused);
}

// A scratch folder of the PC's own, with the call sign file.
bool make_scratch(DecodeJob& job, const std::string& call_sign) {
    // A TMPDIR that is not a folder is said as mkdtemp would say it.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    std::string pattern = (temp / "zavuziza-decode-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) {
        const int error = ec ? ec.value() : errno;
        job.refusal = std::string("cannot make a scratch folder: ") + std::strerror(error);
        return false;
    }
    job.scratch = pattern;
    job.scratch_lock = hold_scratch_folder(job.scratch);
    if (job.scratch_lock < 0) {
        const int error = errno;
        job.refusal = std::string("cannot lock a scratch folder: ") + std::strerror(error);
        return false;
    }
    {
        std::ofstream cs(job.scratch / "CALLSIGN.TXT", std::ios::binary);
        cs << call_sign;
        if (!cs) {
            job.refusal = "cannot write the scratch folder's CALLSIGN.TXT";
            return false;
        }
    }
    return true;
}

// The PC's command line: it receives the whole file and switches off.
std::vector<std::string> pc_arguments(const DecodeJob& job, const HostOptions& options) {
    // Each value joined to its option and every path absolute, so that no
    // file name can read as an option of its own.
    std::vector<std::string> args = {
        "zavuziza",
        "--headless",
        "--input=" + job.input_path.string(),
        "--tape=" + job.tape_path.string(),
        "--text=" + ReadTextFile::beside_tape(job.tape_path.string()),
        "--tape-progress",
        "--script=" + std::string(kReceiveKeys) + "<wait " + fixed_point(job.seconds + kTailSeconds, 3) + ">" +
            std::string(kExitKeys),
        "--max-seconds=" + fixed_point(job.seconds + kTailSeconds + kSpareSeconds, 0)};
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
    if (options.tone_hz != HostOptions{}.tone_hz) args.push_back("--tone=" + fixed_point(options.tone_hz, 6));
    if (options.rx_ppm != 0) args.push_back("--rx-ppm=" + fixed_point(options.rx_ppm, 6));
    // The calls heard: every PC appends to the one file, a line a write.
    if (!options.calls_file.empty()) args.push_back("--calls=" + options.calls_file);
    if (options.dial_hz) args.push_back("--dial=" + std::to_string(*options.dial_hz));
    return args;
}

}  // namespace

Started start(DecodeJob& job, const HostOptions& options, const std::string& call_sign) {
    if (!make_scratch(job, call_sign)) return drop_scratch(job, Started::refused);
    std::vector<std::string> args = pc_arguments(job, options);

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return cannot_start(job, errno);
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return cannot_start(job, error);
    }
    const pid_t pid = start_child_program({std::move(args),
                                           {-1, out_pipe[1], err_pipe[1]},
                                           job.scratch.string(),
                                           "zavuziza: cannot start a PC\n",
                                           {}});
    const int fork_error = errno;
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return cannot_start(job, fork_error);
    }
    job.pid = pid;
    job.out_fd = out_pipe[0];
    job.err_fd = err_pipe[0];
    job.started = Clock::now();
    return Started::yes;
}

void remove_scratch(DecodeJob& job) {
    std::error_code ec;
    if (!job.scratch.empty()) fs::remove_all(job.scratch, ec);
    job.scratch.clear();
    if (job.scratch_lock >= 0) ::close(job.scratch_lock);
    job.scratch_lock = -1;
}

int pcs_the_limits_allow() {
    int allowed = std::numeric_limits<int>::max();
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        std::error_code ec;
        long open = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            ++open;
        const long left = long(std::min<rlim_t>(files.rlim_cur, rlim_t(1) << 30)) - open - kSpareDescriptors;
        allowed = std::min<long>(allowed, std::max(1L, left / kDescriptorsPerPc));
    }
    rlimit tasks{};
    if (::getrlimit(RLIMIT_NPROC, &tasks) == 0 && tasks.rlim_cur != RLIM_INFINITY)
        allowed = std::min<long>(allowed, std::max<long>(1, long(std::min<rlim_t>(tasks.rlim_cur, rlim_t(1) << 30)) /
                                                                kTasksPerPc));
    return allowed;
}

std::string reason(const DecodeJob& job, int status) {
    std::istringstream lines(job.err_text);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.rfind("zavuziza: ", 0) == 0) last = line.substr(10);
    if (!last.empty()) return last;
    if (WIFSIGNALED(status)) return "its PC ended with signal " + std::to_string(WTERMSIG(status));
    return "its PC ended with status " + std::to_string(WEXITSTATUS(status));
}

void read_output(DecodeJob& job) {
    read_into(job.out_fd, job.out_text, kMaxMessageBytes * 2);
    read_progress(job);
}

void read_errors(DecodeJob& job) { read_into(job.err_fd, job.err_text, kMaxMessageBytes); }

}  // namespace host
