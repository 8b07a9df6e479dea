// The web server. Everything of it runs on its own thread, in one Asio
// io_context: the listening socket, each page's connection, and a pump that
// looks at the machine's publication while a page is open. The only ways
// out of that thread are the key queue (which the program's thread empties
// at its checkpoints), the publication (read under its own lock) and the
// title's note.
#include "host/web/web_server.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "host/host_error.h"
#include "host/keys/key_queue.h"
#include "host/keys/paste.h"
#include "host/web/browser_key.h"
#include "host/web/screen_stream.h"
#include "host/web/serve_token.h"
#include "host/web/web_page.h"

namespace host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

constexpr const char* kCookieName = "zavuziza";
constexpr uint16_t kEscape = 0x011B;
// The pump's beat while a page is open: the machine publishes its screen at
// most once in 16 ms.
constexpr auto kPumpBeat = std::chrono::milliseconds(20);
// While the fail-safe waits for the transmission to end, ESC is typed again
// this often (the program may have been busy the first time).
constexpr auto kEscapeAgain = std::chrono::seconds(2);
// A page's screen and waterfall messages waiting to be sent, beyond which
// they are dropped: the screen for the latest screen whole, the waterfall's
// lines for those that come next.
constexpr size_t kMaxQueuedBytes = 64 * 1024;
// Pages that answer no ping in this long are closed (the operator's page is
// held to its heartbeat, which is shorter).
constexpr auto kIdle = std::chrono::seconds(20);
constexpr size_t kMaxHeaderBytes = 8192;
// The tape's line being painted goes to the pages this often while it grows.
constexpr auto kPaintingBeat = std::chrono::seconds(2);
constexpr int kSendBuffer = 64 * 1024;

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The steps of the wheel a page may send: 1 Hz, 10 Hz with Shift.
bool wheel_step(double step) { return step == 1 || step == -1 || step == 10 || step == -10; }

// A number as a page sends it: all of `text`, finite.
std::optional<double> number_of(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The reader's new lines for the page: {"read":["...", ...]}.
std::string read_json(const std::vector<std::string>& lines) {
    std::string s = "{\"read\":[";
    for (size_t i = 0; i < lines.size(); ++i) s += (i ? "," : "") + json_text(lines[i]);
    return s + "]}";
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The value of the cookie `name` in a Cookie header, or empty.
std::string_view cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const size_t end = header.find(';');
        std::string_view part = header.substr(0, end);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return {};
}

// The value of `name` in the query of a request target, or nothing.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view part = query.substr(0, end);
        if (part.size() >= name.size() + 1 && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The waterfall's new lines for the page (binary): u8 2, u8 0, u16 width
// W, u16 lines N, then N x W levels, the oldest line first; the page colours
// level L with the palette the waterfall's setup brought.
std::string waterfall_message(const std::vector<uint8_t>& levels, size_t width) {
    const size_t lines = levels.size() / width;
    std::string out;
    out += char(2);
    out += char(0);
    out += char(width & 0xFF);
    out += char(width >> 8);
    out += char(lines & 0xFF);
    out += char(lines >> 8);
    out.append(reinterpret_cast<const char*>(levels.data()), lines * width);
    return out;
}

// The tape's lines' texts: {"tape":[[NUMBER,"TEXT"], ...]}.
std::string tape_json(const std::vector<TapeScrollBack::Change>& changes) {
    std::string s = "{\"tape\":[";
    for (size_t i = 0; i < changes.size(); ++i)
        s += std::string(i ? "," : "") + "[" + std::to_string(changes[i].number) + "," + json_text(changes[i].text) + "]";
    return s + "]}";
}

// Where the text cursor is drawn: {"cursor":[X,Y,W,H,RGB]}, or null in
// graphics mode; scan lines 14 and 15 of its cell, as the BIOS's cursor.
std::string cursor_json(const pc::ScreenCursor& c) {
    if (!c.shown) return "{\"cursor\":null}";
    return "{\"cursor\":[" + std::to_string(c.column * pc::Vga::kCellWidth) + "," +
           std::to_string(pc::Vga::kTextTop + c.row * pc::Vga::kCellHeight + 14) + "," +
           std::to_string(pc::Vga::kCellWidth) + ",2," + std::to_string(c.rgb) + "]}";
}

}  // namespace

// A page's WebSocket, whatever the stream under it.
class Viewer {
public:
    // What a message is to a page too slow for the stream: the screen and
    // the waterfall and the tape's line being painted may be dropped (the
    // screen then goes whole), the rest (text, and the tape's lines kept,
    // which come seldom) may not.
    enum class Kind { text, screen, waterfall, tape, painting };
    virtual ~Viewer() = default;
    virtual void send(std::shared_ptr<const std::string> message, Kind kind) = 0;
    // Ends the connection at once (the fail-safe has already acted).
    virtual void drop() = 0;

    bool has_token = false;
    bool operates = false;
    bool typed_since_operating = false;
    Clock::time_point last_heard = Clock::now();
    std::deque<Clock::time_point> recent_keys;
};

class WebServer::Impl {
public:
    Impl(pc::Machine& machine, const WebSettings& settings, const std::string& token, WebStation station);
    ~Impl();
    void start();
    std::string url() const;

    // ---- the server's thread ----
    // What a request asks, to the response it gets; `upgrade` set when it
    // may become a page's WebSocket (as operator-to-be when `token`).
    Response respond(const Request& request, bool& upgrade, bool& token);
    void joined(const std::shared_ptr<Viewer>& viewer);
    void left(Viewer* viewer);
    void heard(Viewer& viewer, const std::string& message, bool text);
    // The messages that paint the screen whole.
    std::vector<std::shared_ptr<const std::string>> whole_screen();
    asio::ssl::context* tls() { return tls_ ? &*tls_ : nullptr; }

private:
    template <class Stream>
    void serve(Stream stream);
    void accept();
    void pump();
    // Sends the pages what changed on the screen since the last look.
    void update_screen();
    // Sends the pages the waterfall's new lines, the tape's new lines and
    // texts (and now and then the line being painted), the cursor when it
    // moved, since the last look.
    void update_waterfall();
    void update_tape();
    void update_cursor();
    // What a page needs to draw the waterfall: its size, scale and band.
    std::string waterfall_json() const;
    // A click ("t HZ") or the wheel ("w STEP") on the waterfall.
    void tune(Viewer& viewer, char kind, std::string_view value);
    // Whether `viewer` may send a key or a tune now (counting it).
    bool within_rate(Viewer& viewer);
    void send_status(Viewer& viewer, const std::string& refused = "");
    void broadcast_status();
    std::string status_json(const Viewer& viewer, const std::string& refused) const;
    void operator_lost();
    void promote();
    bool keyed() const { return machine_.publication().card().activity.direction == pc::CardDirection::playing; }
    void set_note(const std::string& note);
    Response page_response(const Request& request, http::status status, std::string_view type, std::string_view body);

    pc::Machine& machine_;
    const WebSettings settings_;
    const std::string token_;
    const WebStation station_;
    KeyQueue keys_;

    asio::io_context io_;
    std::optional<asio::ssl::context> tls_;
    tcp::acceptor acceptor_{io_};
    asio::steady_timer timer_{io_};
    std::thread thread_;

    std::vector<std::shared_ptr<Viewer>> viewers_;
    ScreenStream screen_;
    uint64_t screen_serial_ = ~uint64_t(0);
    std::vector<uint32_t> screen_dots_;
    std::bitset<ScreenStream::kHeight> screen_rows_;
    std::string facts_;
    bool keyed_ = false;
    std::string note_;
    // The operator was lost while the PC transmitted, and the transmission
    // has not been seen to end yet.
    bool releasing_ = false;
    Clock::time_point escape_at_{};
    uint64_t read_serial_ = 0;
    uint64_t waterfall_serial_ = 0;
    // Lines taken and not yet sent: they go Waterfall::kLinesAWake at a time,
    // as the window draws them.
    std::vector<uint8_t> waterfall_pending_;
    uint64_t tape_serial_ = 0;
    Clock::time_point painting_at_{};
    pc::ScreenCursor cursor_;
    double tone_ = -1;
};

namespace {

// One connection from accepting to its first request: a request for the
// page or its parts gets its answer and the connection closes; an upgrade
// becomes a page's WebSocket.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Connection(WebServer::Impl& server, Stream stream) : server_(server), stream_(std::move(stream)) {}

    void start() {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(WebServer::kHeaderSeconds));
        if constexpr (kTls) {
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) self->read();
                                    });
        } else {
            read();
        }
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(WebServer::kMaxMessage);
        // The deadline set at accepting covers the handshake and the
        // headers together: a request slow in coming is closed.
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, size_t) { self->got(ec); });
    }
    void got(beast::error_code ec);
    void write(Response response) {
        response_ = std::make_shared<Response>(std::move(response));
        response_->keep_alive(false);
        response_->prepare_payload();
        http::async_write(stream_, *response_, [self = this->shared_from_this()](beast::error_code, size_t) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(self->stream_).close();
        });
    }

    WebServer::Impl& server_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Response> response_;
};

// A page's WebSocket: its messages in, the server's out through a queue that
// a slow page cannot grow without bound.
template <class Stream>
class Page : public Viewer, public std::enable_shared_from_this<Page<Stream>> {
public:
    Page(WebServer::Impl& server, Stream stream) : server_(server), ws_(std::move(stream)) {}

    void start(const Request& request) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(WebServer::kHeaderSeconds);
        timeout.idle_timeout = kIdle;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(WebServer::kMaxMessage);
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return self->gone();
            self->server_.joined(self);
            self->read();
        });
    }

    void send(std::shared_ptr<const std::string> message, Kind kind) override {
        if (closed_) return;
        const bool droppable = kind == Kind::screen || kind == Kind::waterfall || kind == Kind::painting;
        if (droppable && resync_) return;  // the whole screen goes out instead
        if (droppable && queued_bytes_ + message->size() > kMaxQueuedBytes) {
            // Too slow for the stream: what waits of the screen and the
            // waterfall goes, and the screen as it is then goes whole once
            // the page has caught up.
            std::deque<Out> kept;
            queued_bytes_ = 0;
            for (size_t i = 0; i < out_.size(); ++i)
                if (!out_[i].droppable() || (i == 0 && writing_)) {
                    kept.push_back(out_[i]);
                    if (out_[i].droppable()) queued_bytes_ += out_[i].message->size();
                }
            out_ = std::move(kept);
            resync_ = true;
            return;
        }
        if (droppable) queued_bytes_ += message->size();
        out_.push_back({std::move(message), kind});
        if (!writing_) write_next();
    }

    void drop() override {
        if (closed_) return;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
        gone();
    }

private:
    struct Out {
        std::shared_ptr<const std::string> message;
        Kind kind;
        bool droppable() const { return kind == Kind::screen || kind == Kind::waterfall || kind == Kind::painting; }
    };

    void read() {
        ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->gone();
            const std::string message = beast::buffers_to_string(self->in_.data());
            self->in_.consume(self->in_.size());
            self->server_.heard(*self, message, self->ws_.got_text());
            if (!self->closed_) self->read();
        });
    }

    void write_next() {
        if (out_.empty() && resync_) {
            resync_ = false;
            for (auto& m : server_.whole_screen()) {
                queued_bytes_ += m->size();
                out_.push_back({std::move(m), Kind::screen});
            }
        }
        if (out_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        ws_.binary(out_.front().kind != Kind::text);
        ws_.async_write(asio::buffer(*out_.front().message), [self = this->shared_from_this()](beast::error_code ec,
                                                                                              size_t) {
            if (!self->out_.empty()) {
                if (self->out_.front().droppable()) self->queued_bytes_ -= self->out_.front().message->size();
                self->out_.pop_front();
            }
            if (ec) {
                self->writing_ = false;
                return self->gone();
            }
            self->write_next();
        });
    }

    void gone() {
        if (closed_) return;
        closed_ = true;
        server_.left(this);
    }

    WebServer::Impl& server_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer in_;
    std::deque<Out> out_;
    size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool resync_ = false;
    bool closed_ = false;
};

template <class Stream>
void Connection<Stream>::got(beast::error_code ec) {
    if (ec) {
        // A request too large, malformed, or too slow: closed without more.
        if (ec == http::error::header_limit || ec == http::error::body_limit) {
            Response r{http::status::payload_too_large, 11};
            r.set(http::field::content_type, "text/plain");
            r.body() = "the request is too large\n";
            return write(std::move(r));
        }
        beast::get_lowest_layer(stream_).close();
        return;
    }
    const Request request = parser_->release();
    bool upgrade = false, token = false;
    Response response = server_.respond(request, upgrade, token);
    if (!upgrade) return write(std::move(response));
    auto page = std::make_shared<Page<Stream>>(server_, std::move(stream_));
    page->has_token = token;
    page->start(request);
}

}  // namespace

WebServer::Impl::Impl(pc::Machine& machine, const WebSettings& settings, const std::string& token, WebStation station)
    : machine_(machine), settings_(settings), token_(token), station_(std::move(station)) {
    if (settings.tls()) {
        tls_.emplace(asio::ssl::context::tls_server);
        tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1);
        try {
            tls_->use_certificate_chain_file(settings.tls_cert);
        } catch (const boost::system::system_error& e) {
            throw HostError("--tls-cert " + settings.tls_cert + ": not a PEM certificate that can be read (" +
                            e.code().message() + ")");
        }
        try {
            tls_->use_private_key_file(settings.tls_key, asio::ssl::context::pem);
        } catch (const boost::system::system_error& e) {
            throw HostError("--tls-key " + settings.tls_key + ": not a PEM private key that can be read (" +
                            e.code().message() + ")");
        }
        if (SSL_CTX_check_private_key(tls_->native_handle()) != 1)
            throw HostError("--tls-key " + settings.tls_key + " is not the key of --tls-cert " + settings.tls_cert);
    }
    beast::error_code ec;
    const asio::ip::address address = asio::ip::make_address(settings.address, ec);
    if (ec) throw HostError("--serve " + settings.address + ": not an IP address");
    const tcp::endpoint endpoint(address, uint16_t(settings.port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw HostError("--serve " + settings.address + ":" + std::to_string(settings.port) +
                        ": cannot listen there (" + ec.message() + ")");
    machine_.add_hook(&keys_);
    // Whether or not a window shows it, the screen is published for the pages.
    machine_.publication().want_screen(true);
}

WebServer::Impl::~Impl() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
    viewers_.clear();
    machine_.remove_hook(&keys_);
}

void WebServer::Impl::start() {
    accept();
    pump();
    thread_ = std::thread([this] {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (const std::exception&) {
                // A handler's failure ends that connection only.
            }
        }
    });
}

std::string WebServer::Impl::url() const {
    const tcp::endpoint at = acceptor_.local_endpoint();
    const std::string host = at.address().is_v6() ? "[" + at.address().to_string() + "]" : at.address().to_string();
    return std::string(settings_.tls() ? "https" : "http") + "://" + host + ":" + std::to_string(at.port()) + "/";
}

void WebServer::Impl::accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            // What the kernel holds for a page is bounded as well as what
            // waits here.
            socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), ec);
            if (tls_)
                serve(beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls_));
            else
                serve(beast::tcp_stream(std::move(socket)));
        }
        accept();
    });
}

template <class Stream>
void WebServer::Impl::serve(Stream stream) {
    std::make_shared<Connection<Stream>>(*this, std::move(stream))->start();
}

Response WebServer::Impl::page_response(const Request& request, http::status status, std::string_view type,
                                        std::string_view body) {
    Response r{status, request.version()};
    r.set(http::field::content_type, std::string(type));
    r.set(http::field::cache_control, "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    r.set("Referrer-Policy", "no-referrer");
    r.set("X-Frame-Options", "DENY");
    r.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
          "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    r.body() = std::string(body);
    return r;
}

Response WebServer::Impl::respond(const Request& request, bool& upgrade, bool& token) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = path_of(target);
    auto refuse = [&](http::status status, const std::string& why) {
        return page_response(request, status, "text/plain; charset=utf-8", why + "\n");
    };
    if (request.method() != http::verb::get) return refuse(http::status::method_not_allowed, "only GET is served");
    const auto cookie_it = request.find(http::field::cookie);
    const std::string_view cookies =
        cookie_it == request.end() ? std::string_view{} : std::string_view(cookie_it->value().data(), cookie_it->value().size());
    const bool cookie_token = token_matches(cookie_value(cookies, kCookieName), token_);

    if (websocket::is_upgrade(request)) {
        if (path != "/ws") return refuse(http::status::not_found, "no such page");
        // Only the station's own page may open the socket: another site's
        // script in the operator's browser may not.
        const auto origin = request.find(http::field::origin);
        const auto host = request.find(http::field::host);
        const std::string expected = std::string(settings_.tls() ? "https://" : "http://") +
                                     (host == request.end() ? std::string() : std::string(host->value()));
        if (origin == request.end() || host == request.end() || std::string(origin->value()) != expected)
            return refuse(http::status::forbidden, "the page's origin is not the station's");
        if (!cookie_token && !settings_.view_open)
            return refuse(http::status::forbidden, "this station is operated with its token: open the address it printed");
        if (int(viewers_.size()) >= settings_.max_viewers)
            return refuse(http::status::service_unavailable,
                          "the station has as many pages open as it serves (" + std::to_string(settings_.max_viewers) + ")");
        upgrade = true;
        token = cookie_token;
        return {};
    }
    if (path == "/page.js") return page_response(request, http::status::ok, "text/javascript; charset=utf-8", kPageScript);
    if (path == "/page.css") return page_response(request, http::status::ok, "text/css; charset=utf-8", kPageCss);
    if (path != "/") return refuse(http::status::not_found, "no such page");
    if (const std::optional<std::string_view> shown = query_value(target, "token")) {
        if (!token_matches(*shown, token_)) return refuse(http::status::forbidden, "the token is not the station's");
        // The token goes into a cookie that only this server sees, and out
        // of the address bar.
        Response r = page_response(request, http::status::see_other, "text/plain; charset=utf-8", "");
        r.set(http::field::location, "/");
        r.set(http::field::set_cookie, std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict" +
                                           (settings_.tls() ? "; Secure" : ""));
        return r;
    }
    if (!cookie_token && !settings_.view_open)
        return refuse(http::status::forbidden, "this station is operated with its token: open the address it printed");
    return page_response(request, http::status::ok, "text/html; charset=utf-8", kPageHtml);
}

void WebServer::Impl::joined(const std::shared_ptr<Viewer>& viewer) {
    // The pages open already get what changed; the new one all of it.
    update_screen();
    viewers_.push_back(viewer);
    if (settings_.operable && viewer->has_token && std::none_of(viewers_.begin(), viewers_.end(), [](auto& v) { return v->operates; })) {
        viewer->operates = true;
        viewer->last_heard = Clock::now();
    }
    send_status(*viewer);
    if (station_.waterfall) {
        viewer->send(std::make_shared<const std::string>(waterfall_json()), Viewer::Kind::text);
        // The lines kept, up to those the pages open have had or will have
        // with the next lines sent.
        std::vector<uint8_t> levels;
        const uint64_t made = station_.waterfall->rows_since(0, levels);
        const size_t width = size_t(station_.waterfall->width());
        levels.resize(levels.size() -
                      std::min(levels.size(), size_t(made - waterfall_serial_) * width + waterfall_pending_.size()));
        if (!levels.empty()) {
            std::string m = waterfall_message(levels, width);
            viewer->send(std::make_shared<const std::string>(std::move(m)), Viewer::Kind::waterfall);
        }
    }
    if (station_.tape) {
        // A page takes a line it has again in its place, so that one the
        // pages open have not had yet may come twice.
        uint64_t serial = 0;
        const std::vector<TapeScrollBack::Change> changes = station_.tape->since(0, serial);
        for (const auto& c : changes) viewer->send(c.picture, Viewer::Kind::tape);
        if (!changes.empty()) viewer->send(std::make_shared<const std::string>(tape_json(changes)), Viewer::Kind::text);
    }
    update_cursor();
    viewer->send(std::make_shared<const std::string>(cursor_json(cursor_)), Viewer::Kind::text);
    if (station_.read_text) {
        uint64_t serial = 0;
        const std::vector<std::string> lines = station_.read_text->since(0, serial);
        if (!lines.empty()) viewer->send(std::make_shared<const std::string>(read_json(lines)), Viewer::Kind::text);
    }
    for (auto& m : whole_screen()) viewer->send(std::move(m), Viewer::Kind::screen);
}

void WebServer::Impl::left(Viewer* viewer) {
    auto it = std::find_if(viewers_.begin(), viewers_.end(), [viewer](auto& v) { return v.get() == viewer; });
    if (it == viewers_.end()) return;
    const std::shared_ptr<Viewer> keep = *it;  // until the fail-safe has acted
    viewers_.erase(it);
    if (keep->operates) {
        keep->operates = false;
        operator_lost();
        promote();
    }
}

void WebServer::Impl::operator_lost() {
    // An operator who is gone types nothing more.
    keys_.clear();
    if (!keyed()) return;
    keys_.post(machine_, {kEscape});
    releasing_ = true;
    escape_at_ = Clock::now();
    set_note("the operating browser was lost while transmitting: ESC typed, the transmitter released");
}

void WebServer::Impl::promote() {
    for (auto& v : viewers_)
        if (settings_.operable && v->has_token) {
            v->operates = true;
            v->typed_since_operating = false;
            v->last_heard = Clock::now();
            break;
        }
    broadcast_status();
}

void WebServer::Impl::set_note(const std::string& note) {
    if (note == note_) return;
    note_ = note;
    if (station_.set_note) station_.set_note(note);
    broadcast_status();
}

void WebServer::Impl::heard(Viewer& viewer, const std::string& message, bool text) {
    viewer.last_heard = Clock::now();
    if (!text || message == "h") return;
    const char kind = message.size() >= 2 && message[1] == ' ' ? message[0] : 0;
    if (kind == 't' || kind == 'w') return tune(viewer, kind, std::string_view(message).substr(2));
    if (kind != 'k' && kind != 'p') return send_status(viewer, "not understood: the station ignored a message");
    if (!viewer.operates) return send_status(viewer, "view only: keys are not taken from this page");
    if (!within_rate(viewer)) return;
    std::vector<uint16_t> codes;
    const std::string_view rest = std::string_view(message).substr(2);
    if (kind == 'p') {
        codes = paste_of(std::string(rest).c_str()).codes;
    } else {
        // "k CODE MODS KEY": the key's value may itself hold spaces (" ").
        const size_t a = rest.find(' ');
        const size_t b = a == std::string_view::npos ? a : rest.find(' ', a + 1);
        if (b == std::string_view::npos) return send_status(viewer, "not understood: the station ignored a message");
        codes = browser_key(rest.substr(0, a), browser_modifiers(rest.substr(a + 1, b - a - 1)), rest.substr(b + 1));
    }
    if (!viewer.typed_since_operating) {
        viewer.typed_since_operating = true;
        // The operator is back: the fail-safe's word has been read.
        if (!releasing_) set_note("");
    }
    keys_.post(machine_, codes);
}

bool WebServer::Impl::within_rate(Viewer& viewer) {
    const Clock::time_point now = Clock::now();
    while (!viewer.recent_keys.empty() && now - viewer.recent_keys.front() >= std::chrono::seconds(1))
        viewer.recent_keys.pop_front();
    if (int(viewer.recent_keys.size()) >= WebServer::kMaxKeysASecond) {
        send_status(viewer, "refused: more than " + std::to_string(WebServer::kMaxKeysASecond) +
                                " keys a second (a tuning counts as a key)");
        return false;
    }
    viewer.recent_keys.push_back(now);
    return true;
}

void WebServer::Impl::tune(Viewer& viewer, char kind, std::string_view value) {
    if (!viewer.operates) return send_status(viewer, "view only: the station is not tuned from this page");
    if (!station_.tuning || !station_.waterfall) return send_status(viewer, "this station is not tuned from the page");
    // Nothing but a number in range goes on to the tuning.
    const std::optional<double> number = number_of(value);
    if (kind == 't' && !(number && *number >= 0 && *number <= Waterfall::kTopHz))
        return send_status(viewer, "refused: a click on the waterfall must be at 0 to " +
                                       std::to_string(int(Waterfall::kTopHz)) + " Hz");
    if (kind == 'w' && !(number && wheel_step(*number)))
        return send_status(viewer, "refused: the wheel moves the tone 1 or 10 Hz at a time");
    if (!within_rate(viewer)) return;
    if (kind == 't')
        station_.tuning->tune_near(*number, *station_.waterfall);
    else
        station_.tuning->step_tone(*number);
    // The title's facts name the new tone at once.
    if (station_.facts) facts_ = station_.facts();
    tone_ = station_.tuning->tone_hz();
    broadcast_status();
}

std::vector<std::shared_ptr<const std::string>> WebServer::Impl::whole_screen() {
    std::vector<std::shared_ptr<const std::string>> out;
    for (std::string& m : screen_.whole(wall_ms())) out.push_back(std::make_shared<const std::string>(std::move(m)));
    return out;
}

std::string WebServer::Impl::status_json(const Viewer& viewer, const std::string& refused) const {
    std::string s = "{\"role\":";
    s += viewer.operates ? "\"operator\"" : "\"viewer\"";
    s += ",\"token\":";
    s += viewer.has_token ? "true" : "false";
    s += ",\"facts\":" + json_text(facts_);
    s += ",\"keyed\":";
    s += keyed_ ? "true" : "false";
    s += ",\"operable\":";
    s += settings_.operable ? "true" : "false";
    s += ",\"txTimeout\":" + std::to_string(settings_.tx_timeout_s);
    s += ",\"insecure\":";
    s += settings_.insecure && !settings_.tls() ? "true" : "false";
    s += ",\"note\":" + json_text(note_);
    s += ",\"tone\":" + (station_.tuning ? fixed(station_.tuning->tone_hz(), 1) : std::string("null"));
    s += ",\"tunable\":";
    s += viewer.operates && station_.tuning && station_.waterfall ? "true" : "false";
    s += ",\"refused\":" + json_text(refused);
    return s + "}";
}

void WebServer::Impl::send_status(Viewer& viewer, const std::string& refused) {
    viewer.send(std::make_shared<const std::string>(status_json(viewer, refused)), Viewer::Kind::text);
}

void WebServer::Impl::broadcast_status() {
    for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) send_status(*v);
}

void WebServer::Impl::update_screen() {
    if (machine_.publication().screen_serial() == screen_serial_) return;
    // Only the rows published since the last look are copied and compared.
    screen_serial_ = machine_.publication().screen_rows_since(screen_serial_, screen_dots_, screen_rows_);
    const double stamp = wall_ms();
    for (std::string& m : screen_.changes(screen_dots_, screen_rows_, stamp)) {
        auto shared = std::make_shared<const std::string>(std::move(m));
        for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) v->send(shared, Viewer::Kind::screen);
    }
}

std::string WebServer::Impl::waterfall_json() const {
    const Waterfall& w = *station_.waterfall;
    std::string s = "{\"waterfall\":{\"width\":" + std::to_string(w.width()) +
                    ",\"lines\":" + std::to_string(w.lines()) + ",\"topHz\":" + fixed(Waterfall::kTopHz, 1) +
                    ",\"bandBelowHz\":" + fixed(Tuning::kReceiverToneHz - Tuning::kReceiverBandLowHz, 2) +
                    ",\"bandAboveHz\":" + fixed(Tuning::kReceiverBandHighHz - Tuning::kReceiverToneHz, 2) +
                    ",\"palette\":[";
    for (int i = 0; i < 256; ++i) s += (i ? "," : "") + std::to_string(Waterfall::colour(i / 255.0));
    return s + "]}}";
}

void WebServer::Impl::update_waterfall() {
    if (!station_.waterfall) return;
    if (station_.update_waterfall) station_.waterfall->update();
    const size_t width = size_t(station_.waterfall->width());
    waterfall_serial_ = station_.waterfall->rows_since(waterfall_serial_, waterfall_pending_);
    if (waterfall_pending_.size() < Waterfall::kLinesAWake * width) return;
    auto message = std::make_shared<const std::string>(waterfall_message(waterfall_pending_, width));
    waterfall_pending_.clear();
    for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) v->send(message, Viewer::Kind::waterfall);
}

void WebServer::Impl::update_tape() {
    if (!station_.tape) return;
    const std::vector<TapeScrollBack::Change> changes = station_.tape->since(tape_serial_, tape_serial_);
    if (!changes.empty()) {
        const auto texts = std::make_shared<const std::string>(tape_json(changes));
        for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) {
            for (const auto& c : changes)
                if (c.picture) v->send(c.picture, Viewer::Kind::tape);
            v->send(texts, Viewer::Kind::text);
        }
    }
    // After the lines kept: a line finished since goes to the pages after
    // what they had of it being painted, and takes its place.
    const Clock::time_point now = Clock::now();
    if (!station_.painting || now - painting_at_ < kPaintingBeat) return;
    painting_at_ = now;
    if (auto m = station_.tape->painting(*station_.painting))
        for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) v->send(m, Viewer::Kind::painting);
}

void WebServer::Impl::update_cursor() {
    const pc::ScreenCursor now = machine_.publication().screen_cursor();
    if (now == cursor_) return;
    cursor_ = now;
    const auto message = std::make_shared<const std::string>(cursor_json(cursor_));
    for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) v->send(message, Viewer::Kind::text);
}

void WebServer::Impl::pump() {
    const Clock::time_point now = Clock::now();
    // The operator's page must be heard from: one that is not is gone.
    for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_))
        if (v->operates && now - v->last_heard > std::chrono::milliseconds(WebServer::kHeartbeatMs)) v->drop();
    bool changed = false;
    const bool keyed_now = keyed();
    if (keyed_now != keyed_) {
        keyed_ = keyed_now;
        changed = true;
    }
    if (releasing_ && !keyed_now) releasing_ = false;
    const bool operated = std::any_of(viewers_.begin(), viewers_.end(), [](auto& v) { return v->operates; });
    if (releasing_ && !operated && now - escape_at_ >= kEscapeAgain) {
        keys_.post(machine_, {kEscape});
        escape_at_ = now;
    }
    if (station_.facts) {
        std::string facts = station_.facts();
        if (facts != facts_) {
            facts_ = std::move(facts);
            changed = true;
        }
    }
    if (station_.tuning && station_.tuning->tone_hz() != tone_) {
        // The window's click or wheel, or the page's.
        tone_ = station_.tuning->tone_hz();
        changed = true;
    }
    if (changed) broadcast_status();
    if (station_.read_text) {
        uint64_t serial = 0;
        const std::vector<std::string> lines = station_.read_text->since(read_serial_, serial);
        read_serial_ = serial;
        if (!lines.empty()) {
            auto message = std::make_shared<const std::string>(read_json(lines));
            for (auto& v : std::vector<std::shared_ptr<Viewer>>(viewers_)) v->send(message, Viewer::Kind::text);
        }
    }
    if (!viewers_.empty()) {
        update_screen();
        update_cursor();
        update_waterfall();
        update_tape();
    }
    timer_.expires_after(viewers_.empty() && !releasing_ ? std::chrono::milliseconds(200) : kPumpBeat);
    timer_.async_wait([this](beast::error_code ec) {
        if (!ec) pump();
    });
}

WebServer::WebServer(pc::Machine& machine, const WebSettings& settings, const std::string& token, WebStation station)
    : impl_(std::make_unique<Impl>(machine, settings, token, std::move(station))) {}
WebServer::~WebServer() = default;
void WebServer::start() { impl_->start(); }
std::string WebServer::url() const { return impl_->url(); }

}  // namespace host
