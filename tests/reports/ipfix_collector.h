/*
 * Decodes IPFIX datagrams into plain structs and receives them from a local socket, so that tests
 * can check what was really sent. UdpCollector hands over raw bytes, and Parser walks them set by
 * set: template sets are remembered, and data sets are cut into records by the remembered template
 * of the same id. Templates outlive a single parse call, so one Parser has to be given a sender's
 * datagrams in the order they were sent. Malformed input ends in an exception and not in a partial
 * Message.
 */
#pragma once
// A collector for the tests: reads IPFIX messages as the network's collector
// would, by the templates that the messages themselves carry (a data set
// whose template has not been seen is an error), and listens on a UDP port
// of the loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace reports_test {

struct Field {
    uint16_t element = 0;  // without the enterprise bit
    uint16_t length = 0;   // 0xFFFF: variable
    uint32_t enterprise = 0;
};

struct Template {
    uint16_t id = 0;
    bool options = false;
    // These fields are also in `fields`, because the count that the parser loops over covers scope
    // and ordinary fields together.
    uint16_t scope_fields = 0;
    std::vector<Field> fields;
};

// A record's values by (enterprise, element): a number or a string.
using Value = std::variant<uint64_t, std::string>;
struct Record {
    uint16_t template_id = 0;
    std::map<std::pair<uint32_t, uint16_t>, Value> values;
    // Throws if the record lacks the element or holds it as a string, so a test that asks for the
    // wrong kind fails instead of reading a zero.
    uint64_t number(uint32_t enterprise, uint16_t element) const {
        return std::get<uint64_t>(values.at({enterprise, element}));
    }
    std::string text(uint32_t enterprise, uint16_t element) const {
        return std::get<std::string>(values.at({enterprise, element}));
    }
};

struct Message {
    uint16_t version = 0, length = 0;
    uint32_t export_time = 0, sequence = 0, domain = 0;
    std::vector<Template> templates;  // those this message carried
    std::vector<Record> records;
};

// Reads through a cursor, at_, over the datagram of the current call. Only known_ carries over to
// the next call, which lets later datagrams leave their templates out.
class Parser {
public:
    // Throws std::runtime_error naming what does not hold.
    Message parse(const std::vector<uint8_t>& d) {
        at_ = 0;
        // Borrowed, not copied: the pointer serves the readers below during this call, and the
        // next call replaces it.
        data_ = &d;
        Message m;
        m.version = u16();
        m.length = u16();
        m.export_time = u32();
        m.sequence = u32();
        m.domain = u32();
        // A datagram shorter than the 16-byte header has already thrown in u8() by now.
        if (m.length != d.size()) throw std::runtime_error("the header's length is not the datagram's");
        while (at_ < d.size()) {
            // A set's length includes its own four header bytes, so its end is counted from here
            // and not from after the header. A set at 16 with length 24 ends at 40.
            const size_t set_start = at_;
            const uint16_t id = u16();
            const uint16_t length = u16();
            // The minimum of 4 also guarantees that each turn of the outer loop moves forward.
            if (length < 4 || set_start + length > d.size()) throw std::runtime_error("a set runs past the end");
            const size_t end = set_start + length;
            if (id == 2 || id == 3) {
                // A template header takes 4 bytes, or 6 with the scope count of an options
                // template. A shorter rest is padding. The subtraction cannot wrap, since the
                // check at the end of each turn keeps at_ from passing end.
                while (end - at_ >= 4 + (id == 3 ? 2 : 0)) {
                    Template t;
                    t.id = u16();
                    t.options = id == 3;
                    const uint16_t count = u16();
                    if (t.options) t.scope_fields = u16();
                    for (uint16_t i = 0; i < count; ++i) {
                        Field f;
                        const uint16_t e = u16();
                        f.element = e & 0x7FFF;
                        f.length = u16();
                        // The enterprise number follows only when the top bit of the element is
                        // set, so a field specifier is 4 or 8 bytes long. Without the bit,
                        // enterprise stays 0.
                        if (e & 0x8000) f.enterprise = u32();
                        t.fields.push_back(f);
                    }
                    if (at_ > end) throw std::runtime_error("a template runs past its set");
                    // A template sent again under the same id replaces the earlier one, and later
                    // data sets are read by the new layout.
                    known_[t.id] = t;
                    m.templates.push_back(t);
                }
            } else if (id >= 256) {
                auto t = known_.find(id);
                if (t == known_.end()) throw std::runtime_error("data set " + std::to_string(id) + " before its template");
                // Records until only padding (fewer bytes than a record's least) is left.
                while (at_ < end && !only_padding(end)) {
                    Record r;
                    r.template_id = id;
                    for (const Field& f : t->second.fields) {
                        if (f.length == 0xFFFF) {
                            size_t n = u8();
                            // One length byte serves strings up to 254 bytes; 255 announces that
                            // the real length is in the next two bytes.
                            if (n == 255) n = u16();
                            r.values[{f.enterprise, f.element}] = bytes(n);
                        } else {
                            uint64_t v = 0;
                            // Most significant byte first: the bytes 01 02 give 1 * 256 + 2 = 258.
                            for (int i = 0; i < f.length; ++i) v = v << 8 | u8();
                            r.values[{f.enterprise, f.element}] = v;
                        }
                    }
                    // The readers stop only at the end of the datagram, so a record that ran on
                    // into the next set is caught here.
                    if (at_ > end) throw std::runtime_error("a record runs past its set");
                    m.records.push_back(r);
                }
            } else {
                throw std::runtime_error("a set of reserved id " + std::to_string(id));
            }
            if ((length % 4) != 0) throw std::runtime_error("a set not padded to four bytes");
            // Skips the padding that the loops above left unread.
            at_ = end;
        }
        return m;
    }

private:
    // True for a rest of at most three bytes, all zero. A longer run of zeros is read as a record,
    // and so is a short rest with a nonzero byte in it.
    bool only_padding(size_t end) const {
        for (size_t i = at_; i < end; ++i)
            if ((*data_)[i] != 0) return false;
        return end - at_ < 4;
    }
    // The other readers all go through this one, so its bounds check covers every read of the
    // cursor.
    uint8_t u8() {
        if (at_ >= data_->size()) throw std::runtime_error("the datagram ends early");
        return (*data_)[at_++];
    }
    uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
    uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
    std::string bytes(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += char(u8());
        return s;
    }

    const std::vector<uint8_t>* data_ = nullptr;
    size_t at_ = 0;
    std::map<uint16_t, Template> known_;
};

// A UDP socket on 127.0.0.1 at a port the system picks.
class UdpCollector {
public:
    UdpCollector() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot bind the collector");
        // The bind asked for port 0, so the port actually given has to be read back from the
        // socket.
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~UdpCollector() { ::close(fd_); }
    uint16_t port() const { return port_; }

    // The next datagram and the port it came from, or nothing within `timeout_ms`.
    std::optional<std::pair<std::vector<uint8_t>, uint16_t>> receive(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
        // Larger than any UDP payload, so a datagram is never cut short.
        std::vector<uint8_t> d(65536);
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got = ::recvfrom(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) return std::nullopt;
        // An empty datagram comes back as an empty vector, distinct from the nullopt of a timeout.
        d.resize(size_t(got));
        return std::pair{d, ntohs(from.sin_port)};
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace reports_test
