#include "support/rig_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace rigtest {

namespace {

// A port nobody listens on, below the range the system hands out for
// outgoing connections (32768 and up): a rigctld started again on it after a
// kill must find it free, and a client's connection elsewhere on the machine
// could otherwise have taken it meanwhile.
int free_port() {
    // Each thread its own (the random keying test starts servers on several).
    thread_local std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below_ephemeral(20000, 32000);
    for (int tries = 0; tries < 1000; ++tries) {
        const int port = below_ephemeral(pick);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (free) return port;
    }
    ADD_FAILURE() << "no free port for rigctld";
    return 0;
}

bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

}  // namespace

RigServer::RigServer() : port_(free_port()) { start(); }

RigServer::~RigServer() { stop(); }

void RigServer::start() {
    if (pid_ > 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // Gone with the test, and holding none of its output: a test that
        // dies half way (a sanitizer's report) must not leave a server that
        // keeps the test runner waiting for the end of that output.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close_range(3, ~0u, 0);
        std::string port = std::to_string(port_);
        execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 1000 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(accepts(port_)) << "rigctld does not listen on " << port_;
}

void RigServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void RigServer::pause() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void RigServer::resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

std::string RigServer::ask(const std::string& command) const {
    std::string line = "rigctl -m 2 -r " + address() + " " + command + " 2>/dev/null";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return {};
    std::string out;
    std::array<char, 256> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), p)) out.append(buffer.data(), n);
    if (pclose(p) != 0) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

int RigServer::ptt() const {
    std::string a = ask("t");
    if (a == "1") return 1;
    if (a == "0") return 0;
    return -1;
}

}  // namespace rigtest
