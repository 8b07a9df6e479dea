#pragma once
// A UDP socket that sends datagrams to one collector, always from the same
// source port (the network tells a station's session by it). The name is
// looked up at the first send, and again after a failure, so that a station
// that starts before its network is up still reports once it is.
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class UdpSocket {
public:
    UdpSocket(std::string host, uint16_t port);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Empty when sent; else what went wrong, in a few words.
    std::string send(const std::vector<uint8_t>& datagram);
    // The local port the datagrams leave from (0 before the first).
    uint16_t source_port() const;

private:
    std::string resolve();

    std::string host_;
    uint16_t port_;
    int fd_ = -1;
    int family_ = 0;
    sockaddr_storage to_{};
    socklen_t to_bytes_ = 0;
};

}  // namespace host
