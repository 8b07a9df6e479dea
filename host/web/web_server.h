#pragma once
// The station served to web browsers: an HTTP and WebSocket server on a
// thread of its own, beside the window, a headless run in real time or the
// monitor. It shows what the machine publishes and hands the operator's
// keys to the PC through a key queue, as the window does.
//
// Who may do what: a page opened with the station's token may operate (one
// at a time: a second gets view only until the first leaves); with
// --serve-view anyone may watch. When the operator's page is lost (closed,
// or not heard from for 5 s) while the PC transmits, the server types ESC
// for it, so that the transmitter is released as at the end of any
// transmission, and says so in the title and on the page.
#include <functional>
#include <memory>
#include <string>

#include "host/web/read_text.h"
#include "host/web/tape_scroll_back.h"
#include "host/web/web_settings.h"
#include "platform/pc/machine.h"
#include "station/tuning/tuning_control.h"
#include "station/tuning/waterfall.h"

namespace host {

// What the server shows and where its words go.
struct WebStation {
    // The title's facts after the mode (the rig's dial and mode, the tone),
    // asked for on the server's thread; may be empty.
    std::function<std::string()> facts;
    // The server's own word in the title ("" for none); may be empty.
    std::function<void(const std::string&)> set_note;
    // The reader's text; null when the run has no reader.
    const ReadText* read_text = nullptr;
    // The radio's audio as a waterfall; null when there is none. The server
    // turns its audio into lines itself when `update_waterfall` (no window
    // draws it); else it only takes the lines the window made.
    Waterfall* waterfall = nullptr;
    bool update_waterfall = false;
    // What a click or the wheel on the page's waterfall tunes; null when the
    // station is not tuned from the page.
    TuningControl* tuning = nullptr;
    // The tape's latest lines; null when the run keeps no tape. `painting`:
    // the tape whose line being painted the pages see grow; may be null.
    TapeScrollBack* tape = nullptr;
    const Tape* painting = nullptr;
};

class WebServer {
public:
    // The operator's heartbeat: a page not heard from this long is gone.
    static constexpr int kHeartbeatMs = 5000;
    // Bounds on what a page may send and how fast.
    static constexpr size_t kMaxMessage = 4096;
    // Keys and tuning together.
    static constexpr int kMaxKeysASecond = 50;
    // A request whose headers have not come in this long is closed.
    static constexpr int kHeaderSeconds = 10;

    // Listens (throws HostError when it cannot) and adds its key queue to
    // the machine; serves from start() on. `token`: 32 hexadecimal digits.
    WebServer(pc::Machine& machine, const WebSettings& settings, const std::string& token, WebStation station);
    // Stops serving; after the program ended.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    void start();
    // Where the page is, without the token: http(s)://ADDRESS:PORT/
    std::string url() const;

    // The server's insides (web_server.cpp).
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
