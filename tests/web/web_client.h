#pragma once
// A client of the station's server without a browser: plain HTTP requests,
// and a page's WebSocket, with every wait bounded.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webtest {

struct Answer {
    int status = 0;  // 0: no answer (the connection failed or was closed)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct Request {
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    bool tls = false;  // over TLS, trusting any certificate
};

Answer http_get(int port, const Request& request);

// The status of a WebSocket upgrade of /ws with `cookie` and `origin`
// (either empty: none) asked as a plain request: 101 when it is taken.
int upgrade_status(int port, const std::string& cookie, const std::string& origin);

// The cookie that a right token gives, as "zavuziza=...".
std::string token_cookie(const std::string& token);

// A page's WebSocket to /ws on the loopback.
class Socket {
public:
    // Upgrades with `cookie` (empty: none) and `origin` (empty: none).
    // open() tells whether the server took it. `small_buffer`: the socket's
    // receive buffer is made small first (a slow page).
    Socket(int port, const std::string& cookie, const std::string& origin, bool tls = false,
           bool small_buffer = false);
    ~Socket();
    bool open() const;

    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);
    // The next message within `seconds`; nothing when none came or the
    // connection ended (closed() then says so).
    struct Message {
        bool text;
        std::string data;
    };
    std::optional<Message> read(double seconds);
    // The server's next status within `seconds`, skipping the other
    // messages (the screen, the waterfall, the tape, the reader's text).
    std::optional<std::string> read_status(double seconds);
    bool closed() const;
    // Ends the connection at once, as a browser closed.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The origin the station's own page has.
std::string own_origin(int port, bool tls = false);

}  // namespace webtest
