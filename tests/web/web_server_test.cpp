// The station's web server without a browser: who may open what (the token,
// the Origin of upgrades, view only), TLS, the bounds on what a page may send
// and how slow it may be, and the fail-safe when the operator's page goes
// quiet in the middle of a transmission.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include <chrono>
#include <thread>

#include "served_station.h"
#include "support/hell_signal.h"
#include "support/rig_server.h"
#include "support/run.h"
#include "support/wav_file.h"
#include "web_client.h"

namespace {

using webtest::Answer;
using webtest::ServedStation;
using webtest::Socket;
using Clock = std::chrono::steady_clock;

// Port 0 lets the system pick a free port, which the tests then get from port(), so stations
// running side by side do not collide.
const std::vector<std::string> kServe = {"--realtime", "--serve", "127.0.0.1:0", "--max-seconds", "300"};

std::vector<std::string> serve_with(std::vector<std::string> more) {
    std::vector<std::string> args = kServe;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A minute of noise on the scope display, which redraws its trace all the
// time: the screen stream never stands still.
void write_noise(const support::TempDir& dir) {
    std::vector<int16_t> noise(size_t(hell::kTxRateHz) * 60);
    // A fixed seed makes the noise the same in every run. The arithmetic below wraps modulo 2^32,
    // which is defined for unsigned values.
    uint32_t x = 12345;
    for (int16_t& v : noise) {
        x = x * 1664525u + 1013904223u;
        // Takes the upper 16 bits, as the low bits of such a generator repeat soon. 0 becomes
        // -32768 and then -16384; 65535 becomes 32767 and then 16383, so the noise stays at half
        // of full scale.
        v = int16_t(int32_t(x >> 16) - 32768) / 2;
    }
    support::write_wav(dir / "noise.wav", noise, hell::kTxRateHz);
}

// Runs the station twice in one directory. The inner block ends the first run before the second
// starts, and the token is kept outside it to compare the two.
TEST(HostWebToken, OnlyTheRightTokenOpensTheStation) {
    support::TempDir dir;
    std::string token;
    {
        ServedStation station(dir, kServe);
        ASSERT_TRUE(station.ok()) << station.err();
        token = station.token();
        // An assertion, because the wrong token below is made by changing character 31.
        ASSERT_EQ(token.size(), 32u);
        // Printed once, as the address to open, when it was made.
        EXPECT_TRUE(has(station.out(), station.url() + "?token=" + token)) << station.out();
        struct stat st{};
        ASSERT_EQ(stat((dir / "SERVE.TOKEN").c_str(), &st), 0);
        // The mask drops the file type from st_mode and leaves the permission bits: read and write
        // for the owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        EXPECT_EQ(webtest::http_get(station.port(), {"/"}).status, 403) << "no token";
        std::string wrong = token;
        // Differs from the right token in its last character alone, so a comparison that stopped
        // early would let it in.
        wrong[31] = wrong[31] == '0' ? '1' : '0';
        EXPECT_EQ(webtest::http_get(station.port(), {"/?token=" + wrong}).status, 403) << "wrong token";
        EXPECT_EQ(webtest::http_get(station.port(), {"/", {{"Cookie", webtest::token_cookie(wrong)}}}).status, 403);

        // The token in the address is traded for a cookie: the 303 leads to "/", which no longer
        // shows the token, and the cookie opens the page from then on.
        const Answer right = webtest::http_get(station.port(), {"/?token=" + token});
        EXPECT_EQ(right.status, 303);
        EXPECT_EQ(right.headers.at("location"), "/");
        const std::string cookie = right.headers.at("set-cookie");
        EXPECT_TRUE(has(cookie, "HttpOnly")) << cookie;
        EXPECT_TRUE(has(cookie, "SameSite=Strict")) << cookie;
        EXPECT_FALSE(has(cookie, "Secure")) << "plain HTTP cannot keep a Secure cookie: " << cookie;
        // Sends the cookie built from the token instead of the one received, so this also pins
        // down the cookie's name and value.
        const Answer page = webtest::http_get(station.port(), {"/", {{"Cookie", webtest::token_cookie(token)}}});
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "<canvas")) << page.body;
        // Nothing of the page comes from the disk or from elsewhere.
        EXPECT_EQ(webtest::http_get(station.port(), {"/../SERVE.TOKEN"}).status, 404);
        // This file does exist in the station's directory. The request carries no cookie, yet 404
        // is expected and not 403: a path that is not served gets the same answer without a token.
        EXPECT_EQ(webtest::http_get(station.port(), {"/SERVE.TOKEN"}).status, 404);
        EXPECT_FALSE(has(page.body, "http://") || has(page.body, "https://")) << page.body;
        EXPECT_FALSE(has(station.err(), token)) << "the token must never be logged";
    }
    // Started again, the station keeps its token and prints it no more.
    ServedStation again(dir, kServe);
    ASSERT_TRUE(again.ok()) << again.err();
    // The token has to survive a restart, or cookies given out by the first run would stop
    // working.
    EXPECT_EQ(again.token(), token);
    EXPECT_FALSE(has(again.out(), token)) << again.out();
    // In place of the token, the output names the file that holds it.
    EXPECT_TRUE(has(again.out(), "SERVE.TOKEN")) << again.out();
}

// Uses run_exe and not ServedStation, since the program is expected to end by itself with status 2
// before it serves anything.
TEST(HostWebToken, ATokenFileOthersMayReadIsRefused) {
    support::TempDir dir;
    dir.write("SERVE.TOKEN", "0123456789abcdef0123456789abcdef\n");
    // Set explicitly, so that the mode does not depend on the umask of whoever runs the tests.
    chmod((dir / "SERVE.TOKEN").c_str(), 0644);
    support::ExeResult r = support::run_exe(kServe, dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "chmod 600")) << r.err;
    // Looks for the first half of the token, so a message that quotes it cut short fails too.
    EXPECT_FALSE(has(r.err, "0123456789abcdef")) << r.err;
}

TEST(HostWebOrigin, OnlyTheStationsOwnPageOpensItsSocket) {
    support::TempDir dir;
    ServedStation station(dir, kServe);
    ASSERT_TRUE(station.ok()) << station.err();
    const std::string cookie = webtest::token_cookie(station.token());
    const int port = station.port();
    struct Case {
        const char* what;
        std::string cookie, origin;
        int refusal;  // 0: taken
    };
    // Each refused case differs from the accepted last one in a single thing, the cookie or the
    // origin, so a failure points to the check that broke. Port 1 stands for another port on the
    // same host, and own_origin with true changes just the scheme.
    const Case cases[] = {
        {"no origin", cookie, "", 403},
        {"another site", cookie, "http://evil.example", 403},
        {"another port", cookie, "http://127.0.0.1:1", 403},
        {"https for http", cookie, webtest::own_origin(port, true), 403},
        {"no token, no --serve-view", "", webtest::own_origin(port), 403},
        {"the station's own page", cookie, webtest::own_origin(port), 0},
    };
    for (const Case& c : cases) {
        if (c.refusal) {
            // Refusals are asked as plain requests to see the status itself; a Socket would tell
            // only that it did not open.
            EXPECT_EQ(webtest::upgrade_status(port, c.cookie, c.origin), c.refusal) << c.what;
            continue;
        }
        Socket s(port, c.cookie, c.origin);
        EXPECT_TRUE(s.open()) << c.what;
        if (s.open()) {
            const std::optional<std::string> status = s.read_status(20);
            ASSERT_TRUE(status) << c.what;
            EXPECT_TRUE(has(*status, "\"role\":\"operator\"")) << *status;
        }
    }
}

// The role depends on the token and on the order of arrival: first and second both hold the token,
// the watcher has none. The pages stay open together until the first one leaves.
TEST(HostWebView, OneOperatorAtATimeAndViewersCannotType) {
    support::TempDir dir;
    ServedStation station(dir, serve_with({"--serve-view"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const int port = station.port();
    const std::string origin = webtest::own_origin(port);
    // The same request without a token gets 403 when the station runs without this option.
    EXPECT_EQ(webtest::http_get(port, {"/"}).status, 200) << "--serve-view shows the page to anyone";

    Socket first(port, webtest::token_cookie(station.token()), origin);
    ASSERT_TRUE(first.open());
    EXPECT_TRUE(has(first.read_status(20).value_or(""), "\"role\":\"operator\""));
    Socket second(port, webtest::token_cookie(station.token()), origin);
    ASSERT_TRUE(second.open());
    // The right token is not enough while another page operates; the second is let in, but as a
    // viewer.
    EXPECT_TRUE(has(second.read_status(20).value_or(""), "\"role\":\"viewer\"")) << "one operator at a time";
    Socket watcher(port, "", origin);
    ASSERT_TRUE(watcher.open());
    EXPECT_TRUE(has(watcher.read_status(20).value_or(""), "\"role\":\"viewer\""));
    watcher.send_text("k Digit3 - 3");
    // A refusal reaches the page as a status message, which is why read_status can wait for it.
    // The connection stays open.
    EXPECT_TRUE(has(watcher.read_status(20).value_or(""), "view only")) << "a viewer's key is refused";

    // The first leaves: the second, which has the token, operates; the
    // watcher without it never does.
    first.send_text("h");
    // Cuts the connection with no closing handshake, so the server has to notice the loss itself
    // and then tell the second page its new role unasked.
    first.close();
    EXPECT_TRUE(has(second.read_status(20).value_or(""), "\"role\":\"operator\""));
}

// The monitor types its own keys: its pages watch, the token's holder too.
TEST(HostWebView, TheMonitorsPagesOnlyWatch) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    write_noise(dir);
    // Started without kServe, as the monitor takes its sound from the noise file and not from
    // --realtime.
    ServedStation station(dir, {"--monitor", "--input", (dir / "noise.wav").string(), "--tape", "tape.png", "--serve",
                                "127.0.0.1:0"});
    ASSERT_TRUE(station.ok()) << station.err();
    Socket page(station.port(), webtest::token_cookie(station.token()), webtest::own_origin(station.port()));
    ASSERT_TRUE(page.open());
    EXPECT_TRUE(has(page.read_status(20).value_or(""), "\"role\":\"viewer\""));
    // Even Escape is refused here, although the page holds the right token.
    page.send_text("k Escape - Escape");
    EXPECT_TRUE(has(page.read_status(20).value_or(""), "view only"));
}

// Each block's sockets are closed at its end, so the pages of one part do not take up the two
// places that --serve-max leaves for the next.
TEST(HostWebBounds, LargeMessagesKeyFloodsAndTooManyPagesAreRefused) {
    support::TempDir dir;
    ServedStation station(dir, serve_with({"--serve-max", "2", "--serve-view"}));
    ASSERT_TRUE(station.ok()) << station.err();
    const int port = station.port();
    const std::string origin = webtest::own_origin(port);
    const std::string cookie = webtest::token_cookie(station.token());
    {
        Socket big(port, cookie, origin);
        ASSERT_TRUE(big.open());
        // Waits for the first status, so the page is fully taken in before it misbehaves.
        ASSERT_TRUE(big.read_status(20));
        // With the "p " in front this is 5002 bytes, over the limit of 4096.
        big.send_text("p " + std::string(5000, 'A'));
        // The server closes a page that sends more than 4 KB at once.
        while (big.read(20)) {
        }
        EXPECT_TRUE(big.closed());
    }
    {
        Socket typist(port, cookie, origin);
        ASSERT_TRUE(typist.open());
        ASSERT_TRUE(typist.read_status(20));
        // Keys on the call sign prompt: the program takes them all.
        for (int i = 0; i < 80; ++i) typist.send_text("k KeyA - a");
        // The 80 keys went out without a pause, 30 more than a second allows. Statuses about other
        // things may come first, so they are read until one tells of the limit or the connection
        // ends.
        bool refused = false;
        while (!refused) {
            std::optional<std::string> s = typist.read_status(20);
            if (!s) break;
            refused = has(*s, "more than 50 keys a second");
        }
        EXPECT_TRUE(refused) << "80 keys at once";

        // The typist is still connected, so this page takes the second and last place. With
        // --serve-view a missing token is no reason to refuse, which leaves the count as the
        // reason for the 503.
        Socket second(port, "", origin);
        EXPECT_TRUE(second.open());
        EXPECT_EQ(webtest::upgrade_status(port, "", origin), 503) << "--serve-max 2";
    }
}

// A page tunes with a number in range or not at all: a click's frequency
// on the waterfall, or a step of the wheel; from the operator's page only,
// counted with its keys.
TEST(HostWebTuning, OnlyTheOperatorTunesAndOnlyWithANumberInRange) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    write_noise(dir);
    ServedStation station(dir, serve_with({"--serve-view", "--input", (dir / "noise.wav").string()}));
    ASSERT_TRUE(station.ok()) << station.err();
    const int port = station.port();
    const std::string origin = webtest::own_origin(port);
    Socket page(port, webtest::token_cookie(station.token()), origin);
    ASSERT_TRUE(page.open());
    // The tone at start, 857.8 Hz, is what the refused messages below must leave unchanged.
    EXPECT_TRUE(has(page.read_status(20).value_or(""), "\"tone\":857.8,\"tunable\":true"));
    // Whatever follows "t " or "w " must be all of a number, in range.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"t abc", "0 to 3000 Hz"},     {"t 3000.5", "0 to 3000 Hz"}, {"t -1", "0 to 3000 Hz"},
        {"t nan", "0 to 3000 Hz"},     {"t 1e400", "0 to 3000 Hz"},  {"t 1500x", "0 to 3000 Hz"},
        {"t ", "0 to 3000 Hz"},        {"t  1500", "0 to 3000 Hz"},  {"w 3", "1 or 10 Hz"},
        {"w 0", "1 or 10 Hz"},         {"w 1.5", "1 or 10 Hz"},      {"w inf", "1 or 10 Hz"},
    };
    // The reply is read before the next message goes out, so each reason belongs to its own
    // message. The cases cover different slips: 1e400 overflows a double, nan is neither below nor
    // above a bound, 1500x has something left over, and the doubled space is not part of a number.
    for (const auto& [message, why] : refused) {
        page.send_text(message);
        const std::string s = page.read_status(20).value_or("");
        EXPECT_TRUE(has(s, why)) << message << ": " << s;
        EXPECT_TRUE(has(s, "\"tone\":857.8,")) << message << ": " << s;
    }
    // The wheel's step from the whole Hz, as in the window; the title's
    // facts follow at once.
    page.send_text("w 10");
    std::string s = page.read_status(20).value_or("");
    // 857.8 is first rounded to 858, then 10 is added, giving 868.0; adding to the unrounded tone
    // would give 867.8.
    EXPECT_TRUE(has(s, "\"tone\":868.0,") && has(s, "tone 868.0 Hz")) << s;
    // A click below the lowest tone the station uses tunes to that tone.
    page.send_text("t 100");
    s = page.read_status(20).value_or("");
    // 100 lies within 0 to 3000, so it is not refused like the messages above but raised to 300.
    EXPECT_TRUE(has(s, "\"tone\":300.0,")) << s;

    Socket viewer(port, "", origin);
    ASSERT_TRUE(viewer.open());
    EXPECT_TRUE(has(viewer.read_status(20).value_or(""), "\"tunable\":false"));
    viewer.send_text("t 1500");
    s = viewer.read_status(20).value_or("");
    // The tone still reads 300.0, so the viewer's 1500 was turned down and not merely answered
    // with a message.
    EXPECT_TRUE(has(s, "view only: the station is not tuned from this page") && has(s, "\"tone\":300.0,")) << s;

    // Tunings count with the keys: no more than 50 a second.
    for (int i = 0; i < 80; ++i) page.send_text("w 1");
    // The limit is reported in the same words as for keys, as both share one count. A lost
    // connection ends the loop with the flag still false.
    bool flood_refused = false;
    while (!flood_refused) {
        std::optional<std::string> st = page.read_status(20);
        if (!st) break;
        flood_refused = has(*st, "more than 50 keys a second");
    }
    EXPECT_TRUE(flood_refused);
}

TEST(HostWebBounds, ARequestThatDoesNotFinishItsHeadersIsClosed) {
    support::TempDir dir;
    ServedStation station(dir, kServe);
    ASSERT_TRUE(station.ok()) << station.err();
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), uint16_t(station.port())});
    // Two header lines but no empty line after them, so for the server the request is still
    // unfinished.
    const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    boost::asio::write(s, boost::asio::buffer(half));
    // Bounds the wait at a minute: a server that keeps the connection makes recv return -1 and the
    // test fail instead of hanging.
    timeval tv{60, 0};
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    // Calls recv directly because Asio's blocking read would wait on past the socket's timeout. An
    // orderly close by the server returns 0, which is what tells it from the timeout.
    const ssize_t n = ::recv(s.native_handle(), &c, 1, 0);
    EXPECT_EQ(n, 0) << "the server should close the connection (errno " << errno << ")";
}

TEST(HostWebBounds, ASlowPageGetsTheLatestScreenWholeInsteadOfAGrowingQueue) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    write_noise(dir);
    ServedStation station(dir, serve_with({"--serve-view", "--input", (dir / "noise.wav").string(), "--script",
                                           "1<Enter>"}));
    ASSERT_TRUE(station.ok()) << station.err();
    // Opened without a cookie, as a viewer. The small receive buffer fills quickly, so what is
    // sent soon has to wait on the server's side.
    Socket slow(station.port(), "", webtest::own_origin(station.port()), false, /*small_buffer=*/true);
    ASSERT_TRUE(slow.open());
    // Reads nothing for 15 s while the trace moves.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    int wholes = 0, messages = 0;
    // Reading is bounded twice: 10 s for a message, and 60 s after which no further read begins.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (wholes < 2 && Clock::now() < until) {
        std::optional<Socket::Message> m = slow.read(10);
        if (!m) break;
        ++messages;
        // A screen message is binary and starts with byte 1; bit 0 of the next byte marks a whole
        // screen. A second byte of 3 would count, one of 2 would not. The size is checked before
        // that byte is read.
        if (!m->text && m->data.size() > 1 && m->data[0] == 1 && (m->data[1] & 1)) ++wholes;
    }
    // The first whole screen is the one a page gets on opening; the next
    // comes after what waited of the stream was dropped.
    EXPECT_GE(wholes, 2) << messages << " messages";
}

TEST(HostWebTls, ServesOverTlsWithSecureCookies) {
    support::TempDir dir;
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // Makes a throwaway self-signed certificate in the test's directory. The client can use it
    // because it does not verify certificates.
    const support::ExeResult made = support::run_exe(
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
         "-days", "2"},
        dir, {.program = "/usr/bin/openssl"});
    ASSERT_EQ(made.status, 0) << made.err;
    ServedStation station(dir, serve_with({"--tls-cert", cert, "--tls-key", key}));
    ASSERT_TRUE(station.ok()) << station.err();
    EXPECT_EQ(station.url().rfind("https://", 0), 0u) << station.url();
    const Answer right = webtest::http_get(station.port(), {"/?token=" + station.token(), {}, true});
    EXPECT_EQ(right.status, 303);
    // Looked up with count first, so a missing header becomes an empty string and a failed
    // expectation, not an exception.
    const std::string cookie = right.headers.count("set-cookie") ? right.headers.at("set-cookie") : "";
    EXPECT_TRUE(has(cookie, "Secure") && has(cookie, "HttpOnly") && has(cookie, "SameSite=Strict")) << cookie;
    EXPECT_EQ(webtest::http_get(station.port(), {"/", {}, true}).status, 403) << "no token over TLS either";
    // Plain HTTP sent to the TLS port gets nothing that parses as an answer, which http_get
    // reports as status 0.
    EXPECT_EQ(webtest::http_get(station.port(), {"/?token=" + station.token()}).status, 0) << "plain HTTP is not served";
    // The origin must say https here: the scheme is part of what the server compares.
    Socket page(station.port(), webtest::token_cookie(station.token()), webtest::own_origin(station.port(), true), true);
    ASSERT_TRUE(page.open());
    EXPECT_TRUE(has(page.read_status(20).value_or(""), "\"role\":\"operator\""));
}

// Each set of options must end the program with status 2 and a message naming the option or the
// reason, so that the user can tell what to change.
TEST(HostWebOptions, RefusedCombinations) {
    support::TempDir dir;
    // The file exists and can be read, so the case that gives it as both certificate and key fails
    // on its contents.
    dir.write("cert.pem", "not a certificate\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The addresses differ in kind: all interfaces, one that is not loopback, a host name, and a
    // port above 65535. The last three cases give just a port.
    const Case cases[] = {
        {{"--realtime", "--serve", "0.0.0.0:0"}, "--serve-insecure"},
        {{"--realtime", "--serve", "192.0.2.1:8080"}, "--tls-cert"},
        {{"--realtime", "--serve", "station.example:8080"}, "not an IP address"},
        {{"--realtime", "--serve", "127.0.0.1:70000"}, "--serve"},
        {{"--headless", "--serve", "8080"}, "real time"},
        {{"--realtime", "--serve-view"}, "is for --serve"},
        {{"--realtime", "--serve", "0", "--tls-cert", "cert.pem"}, "--tls-key"},
        {{"--realtime", "--serve", "0", "--serve-max", "0"}, "--serve-max"},
        {{"--realtime", "--serve", "0", "--tls-cert", "cert.pem", "--tls-key", "cert.pem"}, "--tls-cert cert.pem"},
    };
    for (const Case& c : cases) {
        // The time limit matters when a combination is wrongly accepted, since the station would
        // then go on serving.
        const support::ExeResult r = support::run_exe(c.args, dir, {.timeout = std::chrono::seconds(30)});
        EXPECT_EQ(r.status, 2) << c.args[2] << ": " << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
    }
    // --serve-insecure is said at start.
    ServedStation insecure(dir, {"--realtime", "--serve", "0.0.0.0:0", "--serve-insecure", "--max-seconds", "60"});
    EXPECT_TRUE(has(insecure.err(), "--serve-insecure")) << insecure.err();
}

// On the transmit screen with the rig keyed, the operator's page stops
// sending (its heartbeat too) but keeps its connection: 5 s later the
// station types ESC for it and the transmitter is released.
TEST(HostWebFailSafe, AnOperatorNotHeardFromIsTakenAsGoneAndTheTransmitterReleased) {
    // Declared before the station, so it is destroyed after it and still answers while the station
    // shuts down.
    rigtest::RigServer rig;
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    ServedStation station(dir, serve_with({"--rig", "2", "--rig-port", rig.address()}));
    ASSERT_TRUE(station.ok()) << station.err();
    Socket page(station.port(), webtest::token_cookie(station.token()), webtest::own_origin(station.port()));
    ASSERT_TRUE(page.open());
    ASSERT_TRUE(has(page.read_status(20).value_or(""), "operator"));
    page.send_text("k Digit2 - 2");
    page.send_text("k Enter - Enter");
    // The keys are sent without waiting for a reply, so this pause gives the station time to act
    // on them before Space arrives.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    page.send_text("k Space -  ");
    // Goes out one character to a message, enough text to keep the transmitter busy.
    for (char c : std::string("CQCQCQCQCQCQCQCQCQCQ")) page.send_text(std::string("p ") + c);
    auto until = Clock::now() + std::chrono::seconds(30);
    while (rig.ptt() != 1 && Clock::now() < until) {
        // The heartbeat goes on every 100 ms while waiting, or the 5 s of silence could run out
        // before the rig is keyed.
        page.send_text("h");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Must hold before going on: with a rig that was never keyed, the release below would be seen
    // at once and prove nothing.
    ASSERT_EQ(rig.ptt(), 1) << "never keyed: " << station.err();
    // Silent from now on.
    until = Clock::now() + std::chrono::seconds(60);
    while (rig.ptt() != 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The page object is still alive with its connection open, so it is the silence that releases
    // the rig and not a disconnect. A minute leaves ample room beyond the 5 s.
    EXPECT_EQ(rig.ptt(), 0) << "still keyed a minute after the operator went quiet";
    // The page came back: the station says what happened.
    Socket back(station.port(), webtest::token_cookie(station.token()), webtest::own_origin(station.port()));
    // A new connection with the same token. The reason has to be kept until now, as the page that
    // was lost could not be told.
    ASSERT_TRUE(back.open());
    EXPECT_TRUE(has(back.read_status(20).value_or(""), "the operating browser was lost while transmitting"));
}

}  // namespace
