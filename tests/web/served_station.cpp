/*
 * Runs the program as a child process in the test's directory and learns where it serves by
 * polling the output it writes to a file. The constructor returns once an address is printed, the
 * child ends or a minute passes, so callers check for success before using the address. The
 * child's end is collected in one place, `wait`, whose stored status tells the destructor whether
 * there is still a process to stop.
 */
#include "served_station.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "support/screen_files.h"

namespace webtest {

namespace {

std::string read_or_empty(const std::filesystem::path& path) {
    try {
        return support::read_file(path);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

ServedStation::ServedStation(const std::filesystem::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    const std::string out = (dir / "served.out").string(), err = (dir / "served.err").string();
    // A run before this one in the same directory left its words there.
    std::filesystem::remove(out);
    // Otherwise the poll below could take the old run's address before the child truncates the
    // file.
    std::filesystem::remove(err);
    std::vector<std::string> argv_text = {ZAVUZIZA_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        unsetenv("BLASTER");
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Returns only on failure; `_exit` then leaves without running the test process's exit
        // handlers in the child.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The closing slash is required, so a half-written line cannot give a port cut short.
    const std::regex served(R"((https?://[^ /]+:([0-9]+)/))");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        std::smatch m;
        const std::string said = read_or_empty(out);
        if (std::regex_search(said, m, served)) {
            url_ = m[1];
            port_ = std::stoi(m[2]);
            return;
        }
        if (wait(std::chrono::seconds(0)) != -1) return;  // it ended
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServedStation::~ServedStation() {
    // Once collected, the process id may belong to another process, so it must not be signalled.
    if (pid_ <= 0 || status_ != -1) return;
    kill(pid_, SIGTERM);
    if (wait(std::chrono::seconds(10)) == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ServedStation::token() const {
    std::string t = read_or_empty(dir_ / "SERVE.TOKEN");
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

std::string ServedStation::out() const { return read_or_empty(dir_ / "served.out"); }
std::string ServedStation::err() const { return read_or_empty(dir_ / "served.err"); }

// Gives the exit status, or 128 plus the signal's number (SIGTERM, 15, gives 143), or -1 while the
// child still runs. The status is kept because a child can be collected only once. A limit of zero
// checks once without sleeping.
int ServedStation::wait(std::chrono::seconds limit) {
    if (status_ != -1) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int s = 0;
        if (waitpid(pid_, &s, WNOHANG) == pid_) {
            status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            return status_;
        }
        if (limit.count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return -1;
}

}  // namespace webtest
