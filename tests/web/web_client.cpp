#include "web_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace webtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The fraction goes into microseconds: 2.5 gives tv_sec 2 and tv_usec 500000.
void set_timeout(tcp::socket& s, double seconds) {
    timeval tv{};
    tv.tv_sec = long(seconds);
    tv.tv_usec = long((seconds - double(tv.tv_sec)) * 1e6);
    // A zero timeval would mean no limit at all to the kernel, so the shortest wait becomes 1 ms.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Takes a bare TCP socket or a TLS stream alike. Any failure returns the untouched Answer, status
// 0, so callers need no error handling of their own.
template <class Stream>
Answer exchange(Stream& stream, const Request& request, int port) {
    http::request<http::empty_body> req{http::verb::get, request.target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // set() replaces a field of the same name, so a caller may override Host, and of two equal
    // names the last wins.
    for (const auto& [name, value] : request.headers) req.set(name, value);
    Answer a;
    beast::error_code ec;
    http::write(stream, req, ec);
    if (ec) return a;
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res, ec);
    if (ec) return a;
    a.status = int(res.result_int());
    for (const auto& f : res) {
        std::string name(f.name_string());
        // HTTP field names ignore case, so lower case gives lookups one spelling. The unsigned
        // char matters: tolower is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        a.headers[name] = std::string(f.value());
    }
    a.body = res.body();
    return a;
}

}  // namespace

Answer http_get(int port, const Request& request) {
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port)), ec);
    if (ec) return {};
    set_timeout(socket, 20);
    if (!request.tls) return exchange(socket, request, port);
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_verify_mode(asio::ssl::verify_none);
    // The TLS stream only refers to the socket, which is declared earlier and so outlives it.
    asio::ssl::stream<tcp::socket&> tls(socket, ctx);
    tls.handshake(asio::ssl::stream_base::client, ec);
    if (ec) return {};
    return exchange(tls, request, port);
}

std::string token_cookie(const std::string& token) { return "zavuziza=" + token; }

std::string own_origin(int port, bool tls) {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

// The constructor fills exactly one of plain and tls. Members are destroyed in reverse order, so
// the streams go before the io and ctx they were built on.
struct Socket::Impl {
    asio::io_context io;
    asio::ssl::context ctx{asio::ssl::context::tls_client};
    std::optional<websocket::stream<tcp::socket>> plain;
    std::optional<websocket::stream<asio::ssl::stream<tcp::socket>>> tls;
    bool open = false;
    bool closed = false;
    beast::flat_buffer buffer;

    tcp::socket& socket() { return plain ? plain->next_layer() : tls->next_layer().next_layer(); }
    // f is compiled for both stream types, so callers pass generic lambdas whose results share a
    // type.
    template <class F>
    auto with(F f) {
        return plain ? f(*plain) : f(*tls);
    }
};

Socket::Socket(int port, const std::string& cookie, const std::string& origin, bool tls, bool small_buffer)
    : impl_(new Impl) {
    Impl& m = *impl_;
    beast::error_code ec;
    if (tls) {
        m.ctx.set_verify_mode(asio::ssl::verify_none);
        m.tls.emplace(m.io, m.ctx);
    } else {
        m.plain.emplace(m.io);
    }
    m.socket().open(tcp::v4(), ec);
    // Set between open and connect, because TCP settles its window scaling in the connection's
    // first packets.
    if (small_buffer) {
        int size = 4096;
        setsockopt(m.socket().native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    m.socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port)), ec);
    if (ec) return;
    set_timeout(m.socket(), 20);
    if (tls) {
        m.tls->next_layer().handshake(asio::ssl::stream_base::client, ec);
        if (ec) return;
    }
    m.with([&](auto& ws) {
        // The decorator runs inside handshake() below, while the cookie and origin it refers to
        // still exist.
        ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
            if (!cookie.empty()) req.set(http::field::cookie, cookie);
            if (!origin.empty()) req.set(http::field::origin, origin);
        }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        // A refusal such as 403 also sets ec, so open() is false for it just as for a failed
        // connection.
        m.open = !ec;
        return 0;
    });
}

Socket::~Socket() {
    if (impl_->open && !impl_->closed) {
        beast::error_code ec;
        impl_->socket().close(ec);
    }
}

bool Socket::open() const { return impl_->open; }
bool Socket::closed() const { return impl_->closed; }

// Drops the TCP connection without a WebSocket closing handshake. With closed set, read() returns
// at once and the destructor does nothing more.
void Socket::close() {
    beast::error_code ec;
    impl_->socket().close(ec);
    impl_->closed = true;
}

void Socket::send_text(const std::string& text) {
    beast::error_code ec;
    impl_->with([&](auto& ws) {
        ws.text(true);
        ws.write(asio::buffer(text), ec);
        return 0;
    });
    if (ec) impl_->closed = true;
}

void Socket::send_binary(const std::string& bytes) {
    beast::error_code ec;
    impl_->with([&](auto& ws) {
        // The mode sticks to the stream, so both send methods set their own before writing.
        ws.binary(true);
        ws.write(asio::buffer(bytes), ec);
        return 0;
    });
    if (ec) impl_->closed = true;
}

std::optional<Socket::Message> Socket::read(double seconds) {
    Impl& m = *impl_;
    if (!m.open || m.closed) return std::nullopt;
    // Asio's blocking reads wait on for ever whatever the socket's own
    // timeout: the read is asynchronous, and given up on after `seconds`.
    beast::error_code ec = asio::error::timed_out;
    bool done = false, text = false;
    m.with([&](auto& ws) {
        ws.async_read(m.buffer, [&](beast::error_code e, size_t) {
            ec = e;
            done = true;
            text = ws.got_text();
        });
        return 0;
    });
    // An io_context that ran out of work stays stopped; without restart() the next run_for would
    // return at once.
    m.io.restart();
    m.io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    if (!done) {
        // A read given up on leaves the stream unusable: it counts as the end.
        beast::error_code ignored;
        // The pending handler refers to locals of this call. Closing the socket aborts the read,
        // and the second run lets the handler finish before they go.
        m.socket().close(ignored);
        m.io.restart();
        m.io.run_for(std::chrono::seconds(1));
    }
    if (!done || ec) {
        m.closed = true;
        return std::nullopt;
    }
    Message msg{text, beast::buffers_to_string(m.buffer.data())};
    // async_read appends to the buffer, so without this the next message would begin with this
    // one.
    m.buffer.consume(m.buffer.size());
    return msg;
}

std::optional<std::string> Socket::read_status(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        // The limit covers the whole search: of 20 s, 5 s spent on other messages leaves 15. A
        // read that times out also ends the connection.
        std::optional<Message> m = read(std::max(left, 0.01));
        if (!m) return std::nullopt;
        // The status is the text that says the page's role.
        if (m->text && m->data.rfind("{\"role\":", 0) == 0) return m->data;
    }
    return std::nullopt;
}

// Writes the upgrade's fields by hand because Socket tells only whether it was taken, not the
// status. The connection closes on return, even after a 101.
int upgrade_status(int port, const std::string& cookie, const std::string& origin) {
    Request r{"/ws",
              {{"Connection", "Upgrade"},
               {"Upgrade", "websocket"},
               {"Sec-WebSocket-Version", "13"},
               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}};
    if (!cookie.empty()) r.headers.push_back({"Cookie", cookie});
    if (!origin.empty()) r.headers.push_back({"Origin", origin});
    return http_get(port, r).status;
}

}  // namespace webtest
