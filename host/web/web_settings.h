#pragma once
// How the station is served to web browsers (--serve and its options).
#include <string>

namespace host {

struct WebSettings {
    std::string address = "127.0.0.1";  // an IP address; the loopback unless --serve names another
    bool serve = false;                  // --serve given
    int port = 0;                        // 0: one the system picks
    std::string token_file;              // --serve-token; empty: beside the call sign file
    bool view_open = false;              // --serve-view: anyone may watch without the token
    int max_viewers = 20;                // --serve-max: pages open at once, the operator's included
    std::string tls_cert, tls_key;       // --tls-cert, --tls-key (PEM files); empty: plain HTTP
    bool insecure = false;               // --serve-insecure: plain HTTP off the loopback
    int tx_timeout_s = 600;              // shown on the page
    // Whether a page may operate at all: the monitor types its own keys, so
    // its pages only watch.
    bool operable = true;

    bool tls() const { return !tls_cert.empty(); }
};

// The token file's name when --serve-token names none: in the station's
// folder, beside CALLSIGN.TXT.
inline constexpr const char* kDefaultTokenFile = "SERVE.TOKEN";

}  // namespace host
