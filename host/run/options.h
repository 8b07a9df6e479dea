#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_error.h"
#include "host/web/web_settings.h"
#include "station/reports/report_sender.h"
#include "station/tuning/tuning.h"
#include "platform/pc/sound_card.h"

namespace CLI {
class App;
}

namespace host {

// The PC's settings, from the executable's command line.
struct HostOptions {
    bool headless = false;
    bool realtime = false;           // headless, paced by wall time
    std::string script;              // the script text (--script TEXT, or the file of --script @FILE)
    std::string input_wav;           // --input
    std::string output_wav;          // --output
    std::string capture_device;      // --capture-device
    std::string playback_device;     // --playback-device
    bool list_devices = false;
    pc::SoundCardConfig card;        // --card, else BLASTER, else "A220 I5 D1 H5 T6"; --dsp-version
    bool no_card = false;
    int scale = 0;                   // 0: the largest whole factor that fits the desktop
    bool fullscreen = false;
    bool no_waterfall = false;       // --no-waterfall: the window's strip without the waterfall
    double max_seconds = 0;          // 0: no limit

    // The tape, recordings and the monitor.
    std::string tape_file;                 // --tape: every line to this PNG
    std::string tape_dir;                  // --tape-dir: one PNG per UTC hour (--decode: the tapes' folder)
    std::optional<int64_t> start_time_ns;  // --start-time: a recording's start, UTC
    std::string text_file;                 // --text: the reader's text, a line for each tape line
    std::vector<std::string> decode;       // --decode: recordings to turn into tapes
    int jobs = 0;                          // --jobs: PCs at once for --decode; 0: one per core
    bool monitor = false;                  // --monitor: unattended receive-only station
    bool tape_progress = false;            // report each tape line on standard output (--decode's PCs)
    // The skimmer: a receiver for each Hell signal in the band.
    bool skim = false;                     // --skim
    int skim_max = 16;                     // --skim-max: receivers at once
    // A skimmer's receiver (the skimmer starts these): the input is the
    // samples at this rate on standard input, the PC runs as fast as they
    // come, and its tape-dir files carry its tone in their names.
    int skim_receiver_rate_hz = 0;         // --skim-receiver
    std::string skim_source;               // --skim-source: what its tape says it heard
    bool skim_recording = false;           // --skim-recording: it hears a recording
    // The tone and the card's clock trim.
    double tone_hz = Tuning::kReceiverToneHz;  // --tone: the receiver's own tone, 857.84 Hz
    double rx_ppm = 0;               // --rx-ppm
    double tx_ppm = 0;               // --tx-ppm
    bool tx_raw = false;             // --tx-raw: the playback device gets the card's samples unshaped
    // The rig and its push-to-talk.
    int rig_model = 0;               // --rig: hamlib's model number; 0: none
    std::string rig_port;            // --rig-port
    int rig_speed = 0;               // --rig-speed
    bool list_rigs = false;
    std::string ptt;                 // --ptt: cat, rts, dtr, cm108 or vox (default: cat with --rig, else vox)
    std::string ptt_port;            // --ptt-port
    int ptt_lead_ms = 50;
    int ptt_tail_ms = 20;
    int tx_timeout_s = 600;
    // The station served to web browsers (--serve and the options after it).
    WebSettings web;
    // The calls heard and the reception reports.
    std::string calls_file;                    // --calls: the calls heard, appended
    std::vector<std::string> alert_calls;      // --alert: base calls, upper case
    bool report = false;                       // --report: send the calls heard to the network
    std::string locator;                       // --locator, in its usual spelling
    std::string report_host = kReportCollectorHost;  // --report-to
    uint16_t report_port = kReportCollectorPort;
    std::optional<int64_t> dial_hz;            // --dial: the dial's frequency without a rig
    std::string receiver_call;                 // CALLSIGN.TXT's call, read for --report
};

// Reads the command line. --help prints the option list, and --version the
// version, and set `help`: the run ends there.
HostOptions parse_options(int argc, char** argv, bool* help = nullptr);

// The command line as declared (names, value texts, descriptions and the
// help's footer), bound to values nobody reads: what the manual page and
// README's option table are written from.
std::shared_ptr<const CLI::App> declared_options();

}  // namespace host
