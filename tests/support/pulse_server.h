#pragma once
// A PulseAudio daemon of the test's own, in a scratch folder, with one null
// sink named "test" (shown as "Test Sink") kept running by a silent stream.
// The daemon and every helper process end with the fixture, and with the
// test process if it dies first.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_signal.h"

namespace audio_test {

class PulseServer {
public:
    ScratchDir dir;

    // False with `why` set when no daemon comes up.
    bool start(std::string* why) {
        std::string runtime = dir.file("run");
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        setenv("HOME", dir.path.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + runtime + "/native").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        unsetenv("SDL_AUDIO_INCLUDE_MONITORS");
        daemon_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--log-target=file:" + dir.file("pulse.log"),
                         "-L", "module-native-protocol-unix socket=" + runtime + "/native auth-anonymous=1",
                         "-L", "module-null-sink sink_name=test rate=48000 channels=1 "
                               "sink_properties=device.description=Test-Sink"});
        for (int i = 0; i < 100; ++i) {
            if (run({"pactl", "info"})) {
                keep_busy();
                return true;
            }
            int status;
            if (waitpid(daemon_, &status, WNOHANG) == daemon_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *why = "pulseaudio did not start (see its log in a kept run)";
        return false;
    }

    ~PulseServer() { stop_all(); }

    // The daemon gone at once, as when it crashes; start() brings it back.
    void kill_daemon() {
        kill(daemon_, SIGKILL);
        int status;
        waitpid(daemon_, &status, 0);
        std::erase(children_, daemon_);
        daemon_ = -1;
    }

    // The null sink (and its monitor) gone, and back.
    bool unload_sink() { return run({"pactl", "unload-module", "module-null-sink"}); }
    bool load_sink() {
        if (!run({"pactl", "load-module", "module-null-sink", "sink_name=test", "rate=48000", "channels=1",
                  "sink_properties=device.description=Test-Sink"}))
            return false;
        keep_busy();
        return true;
    }

    // An idle null sink starts its monitor late: keep it busy.
    void keep_busy() { spawn({"pacat", "--device=test", "--latency-msec=20"}, "/dev/zero"); }

    void stop_all() {
        std::vector<pid_t> all = children_;
        for (auto it = all.rbegin(); it != all.rend(); ++it) stop(*it);
    }

    // Starts a helper with stdin and stdout from/to files ("" = none).
    pid_t spawn(const std::vector<std::string>& args, const std::string& in = "", const std::string& out = "") {
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            int fd_in = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
            dup2(fd_in, 0);
            if (!out.empty()) dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            int null = open("/dev/null", O_WRONLY);
            if (out.empty()) dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid > 0) children_.push_back(pid);
        return pid;
    }

    // Runs a helper to its end, its output to `out` ("" = none): true when
    // it succeeded.
    bool run(const std::vector<std::string>& args, const std::string& out = "") {
        pid_t pid = spawn(args, "", out);
        int status = 0;
        waitpid(pid, &status, 0);
        std::erase(children_, pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Ends one helper, politely first.
    void stop(pid_t pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status;
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(children_, pid);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        std::erase(children_, pid);
    }

private:
    pid_t daemon_ = -1;
    std::vector<pid_t> children_;
};

}  // namespace audio_test
