/*
 * Runs the terminal program as a child process and samples the rig's PTT while it runs. Terminal
 * spawns the program when constructed, wait() polls and reaps it, and the destructor kills what
 * was not reaped; pid_ is positive only while there is a child to signal or reap. PttLog polls the
 * rig on its own thread, and its queries work on a copy of the readings taken under the mutex.
 */
#include "keyed_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;
extern "C" const char* __tsan_default_suppressions();

namespace rigtest {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

Terminal::Terminal(const support::TempDir& dir, const std::vector<std::string>& args)
    : err_path_(dir / "stderr.txt") {
    // Under ThreadSanitizer the terminal excuses the sound server's
    // library as the tests do. The environment is the test's with that
    // added, never changed in place: terminals may start from several
    // threads at once.
    const std::string suppressions = dir.write("tsan.supp", __tsan_default_suppressions()).string();
    std::vector<std::string> env = {"TSAN_OPTIONS=suppressions=" + suppressions};
    // The test's own TSAN_OPTIONS is left out, not merged, so the variable appears once; 13 is the
    // length of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) != 0) env.push_back(*e);
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must not grow after this; the null pointer
    // ends the list.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {ZAVUZIZA_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added: stderr is opened before the change of directory, so a
    // relative err_path_ still counts from the test's directory.
    posix_spawn_file_actions_addopen(&files, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&files, dir.path().c_str());
    started_ = Clock::now();
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
}

Terminal::~Terminal() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Terminal::signal(int s) {
    if (pid_ > 0) kill(pid_, s);
}

pid_t Terminal::guardian() const {
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    pid_t child = -1;
    // Only the first child listed is read. When there is none the extraction fails, so the stream
    // is checked and not the number.
    children >> child;
    return children ? child : -1;
}

int Terminal::wait(std::chrono::seconds bound) {
    if (pid_ <= 0) return status_;
    const auto until = Clock::now() + bound;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process is reaped and its number may go to another, so from here on nothing is
            // signalled and later calls return status_.
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        // Checked after waitpid, so a bound of 0 still looks once.
        if (Clock::now() >= until) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Terminal::err() const {
    std::ifstream f(err_path_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> rig_args(const RigServer& rig, const std::string& script, std::vector<std::string> extra) {
    std::vector<std::string> a = {"--realtime", "--rig", "2", "--rig-port", rig.address(), "--script",
                                  "AB1CD<Enter>" + script, "--max-seconds", "60"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

bool ptt_becomes(const RigServer& rig, int ptt, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    for (;;) {
        if (rig.ptt() == ptt) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PttLog::PttLog(const RigServer& rig, Clock::time_point t0, bool also_frequency) {
    // Started in the body, when all members exist: thread_ is declared before stop_ and mutex_, so
    // an initializer would start the thread too early. The thread uses rig by reference, so rig
    // has to live until stop() has returned.
    thread_ = std::thread([this, &rig, t0, also_frequency] {
        while (!stop_) {
            int p = rig.ptt();
            bool f = !also_frequency || !rig.ask("f").empty();
            std::lock_guard lock(mutex_);
            readings_.push_back({seconds_since(t0), p});
            if (!f) ++frequency_failures_;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
}

void PttLog::stop() {
    stop_ = true;
    // joinable() is false after the first stop(), so the destructor may call it again.
    if (thread_.joinable()) thread_.join();
}

std::vector<PttLog::Reading> PttLog::readings() {
    std::lock_guard lock(mutex_);
    return readings_;
}

bool PttLog::all(double from, double to, int ptt) {
    bool any = false;
    for (const Reading& r : readings())
        if (r.t >= from && r.t < to) {
            any = true;
            if (r.ptt != ptt) return false;
        }
    // An interval without readings gives false, so a rig that was not read cannot pass as keyed or
    // released.
    return any;
}

bool PttLog::some(double from, double to, int ptt) {
    for (const Reading& r : readings())
        if (r.t >= from && r.t < to && r.ptt == ptt) return true;
    return false;
}

double PttLog::last(int ptt) {
    double t = -1;
    // Readings are stored in time order, so the last match is the latest.
    for (const Reading& r : readings())
        if (r.ptt == ptt) t = r.t;
    return t;
}

int PttLog::frequency_failures() {
    std::lock_guard lock(mutex_);
    return frequency_failures_;
}

std::string PttLog::timeline() {
    std::ostringstream s;
    for (const Reading& r : readings()) s << r.t << ":" << r.ptt << " ";
    return s.str();
}

}  // namespace rigtest
