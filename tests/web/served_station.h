#pragma once
// The built terminal serving its station (--serve 127.0.0.1:0 and the
// test's options), started by the test in a directory of the test's, and
// what a client needs of it: the port, the token, the address it printed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace webtest {

class ServedStation {
public:
    // Starts the terminal with `args` (--serve included) in `dir` and waits
    // until it says where it serves; ok() tells whether it did.
    ServedStation(const std::filesystem::path& dir, const std::vector<std::string>& args);
    // SIGTERM, then SIGKILL if it does not end.
    ~ServedStation();
    ServedStation(const ServedStation&) = delete;
    ServedStation& operator=(const ServedStation&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // http(s)://127.0.0.1:PORT/
    const std::string& url() const { return url_; }
    // The token as its file holds it.
    std::string token() const;
    // What it wrote so far.
    std::string out() const;
    std::string err() const;
    pid_t pid() const { return pid_; }
    // Waits for it to end; its exit status, or -1 when it is still running.
    int wait(std::chrono::seconds limit);

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string url_;
};

}  // namespace webtest
