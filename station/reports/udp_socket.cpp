/*
 * Sends datagrams through one UDP socket, opened on first use and held until destruction. send()
 * calls resolve() whenever to_bytes_ is 0, and a failed send sets it back to 0, so the address can
 * change while the descriptor stays. Errors travel up as text, empty meaning success.
 */
#include "station/reports/udp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

UdpSocket::UdpSocket(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// The collector's address; the socket is made with the first address found
// and kept, so the source port never changes. A later look-up keeps to the
// socket's family.
std::string UdpSocket::resolve() {
    addrinfo hints{};
    hints.ai_family = family_ ? family_ : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    if (const int e = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found); e != 0)
        return std::string("cannot find ") + host_ + ": " + ::gai_strerror(e);
    // Stands when no result fits the socket, so send() returns it instead of going on without an
    // address.
    std::string why = "no address for " + host_;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (fd_ < 0) {
            // Non-blocking: a full send buffer comes back as an error instead of holding up the
            // caller.
            fd_ = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd_ < 0) {
                why = std::string("cannot open a UDP socket: ") + std::strerror(errno);
                continue;
            }
            family_ = a->ai_family;
        }
        // With an IPv4 socket open, an IPv6 result is passed over, as that socket cannot send to
        // it.
        if (a->ai_family != family_ || a->ai_addrlen > sizeof to_) continue;
        std::memcpy(&to_, a->ai_addr, a->ai_addrlen);
        to_bytes_ = socklen_t(a->ai_addrlen);
        why.clear();
        break;
    }
    ::freeaddrinfo(found);
    return why;
}

std::string UdpSocket::send(const std::vector<uint8_t>& datagram) {
    if (to_bytes_ == 0)
        if (std::string why = resolve(); !why.empty()) return why;
    ssize_t sent;
    // A signal that interrupts the call is no failure: the same datagram is tried again.
    do sent = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), to_bytes_);
    while (sent < 0 && errno == EINTR);
    if (sent == ssize_t(datagram.size())) return {};
    const std::string why = sent < 0 ? std::strerror(errno) : "sent in part";
    to_bytes_ = 0;  // look the name up again next time
    return "cannot send to " + host_ + ": " + why;
}

uint16_t UdpSocket::source_port() const {
    // Nothing binds the socket, so the system picks its port at the first sendto.
    if (fd_ < 0) return 0;
    sockaddr_storage local{};
    socklen_t n = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &n) != 0) return 0;
    if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    return 0;
}

}  // namespace host
