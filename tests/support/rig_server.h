#pragma once
// A real rigctld with hamlib's dummy rig (and its PTT), started by the test
// on a free port of the loopback, and rigctl to ask it.
#include <sys/types.h>

#include <string>

namespace rigtest {

class RigServer {
public:
    RigServer();   // started and answering, or the test fails
    ~RigServer();  // stopped
    RigServer(const RigServer&) = delete;
    RigServer& operator=(const RigServer&) = delete;

    void stop();
    void start();
    // SIGSTOP and SIGCONT: the server still accepts connections (the
    // kernel's backlog) but answers nothing until it goes on.
    void pause();
    void resume();
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // rigctl's answer to one command ("t" for the PTT, "f" for the
    // frequency); empty when it could not ask.
    std::string ask(const std::string& command) const;
    // The PTT as rigctld has it: 1, 0, or -1 when it does not answer.
    int ptt() const;

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace rigtest
