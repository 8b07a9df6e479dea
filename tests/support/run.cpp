/*
 * Runs a program as a child process under a time limit and collects its output and how it ended.
 * run_headless puts two options in front and hands over to run_exe, which builds environment and
 * arguments, forks, drains both pipes and then reaps the child. By contrast, run_power_on calls
 * the start-up code inside the test process, so no time limit applies and a crash there ends the
 * test too.
 */
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "host/run/power_on.h"

extern char** environ;

namespace support {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is what exec needs to find the end: two strings give three pointers.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zavuziza-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so `pattern` holds the real path afterwards.
    if (!mkdtemp(pattern.data())) fail("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    if (std::getenv("ZAVUZIZA_KEEP_TEMP")) {
        std::cerr << "kept " << path_ << '\n';
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& contents) const {
    std::filesystem::path p = path_ / name;
    std::ofstream file(p, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file) fail("writing " + p.string());
    return p;
}

ExeResult run_exe(const std::vector<std::string>& args, const std::filesystem::path& dir,
                  const ExeOptions& options) {
    // A map keeps one entry per name, so an override replaces the inherited value instead of
    // adding a second one.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
        size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Comes before the options are applied, so that a test can still set it.
    env.erase("BLASTER");
    for (const auto& [name, value] : options.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> env_strings,
        arg_strings{options.program.empty() ? std::string(ZAVUZIZA_EXE) : options.program.string()};
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    // Taken only once both lists are complete, since a growing vector would move its strings, and
    // before the fork, because the child must not allocate.
    std::vector<char*> envp = pointers(env_strings), argv = pointers(arg_strings);
    std::string directory = dir.string();

    int out_pipe[2], err_pipe[2];
    // Close-on-exec drops the original pipe ends in the new program; the dup2 copies on 1 and 2 do
    // not carry the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) fail("pipe");
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(127);
        // Returns only on failure, so a status of 127 can mean that the program never started.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file and the loop below
    // would run to the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ExeResult result;
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // Both pipes are watched together: reading one to its end first could block a child that has
    // filled the other.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // Waits for what is left of the limit, at most a second at a time: 120 s left waits 1000
        // ms, 300 ms left waits 300.
        int n = poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) fail("poll");
        for (int i = 0; i < 2; ++i) {
            // A hang-up is also answered with a read, as bytes may still be in the pipe; only a
            // read of 0 marks its end. poll skips descriptors set to -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);

    // Output closed does not mean ended: the limit holds until it has exited.
    int wstatus = 0;
    for (;;) {
        // After a kill the wait may block; before it, the child is checked every 10 ms so that the
        // deadline still counts. Until it is reaped, its pid cannot pass to another process.
        pid_t done = waitpid(pid, &wstatus, result.timed_out ? 0 : WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) fail("waitpid");
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timed_out = true;
                kill(pid, SIGKILL);
            } else {
                usleep(10'000);
            }
        }
    }
    // The field not set keeps its default: exit 3 gives status 3 and signal 0, while a SIGKILL
    // gives status -1 and signal 9.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.signal = WTERMSIG(wstatus);
    return result;
}

ExeResult run_headless(const std::filesystem::path& dir, const std::string& script,
                       const std::vector<std::string>& extra, const ExeOptions& options) {
    // "--script=" keeps a script that starts with '-' from reading as an option.
    std::vector<std::string> args{"--headless", "--script=" + script};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_exe(args, dir, options);
}

PowerOnResult run_power_on(const std::vector<std::string>& args, void (*program)()) {
    std::vector<std::string> strings{"zavuziza"};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(strings);
    std::ostringstream out, err;
    PowerOnResult result;
    result.status = host::power_on(int(strings.size()), argv.data(), program, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

}  // namespace support
