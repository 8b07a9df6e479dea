/*
 * Turns the process's arguments into a checked HostOptions, or throws HostError at the first
 * mistake. CLI11 writes plain flags, names and paths straight into HostOptions, while texts that
 * need a range, a format or a default worked out wait in CommandLine until the parse is over. The
 * read_ and check_ functions then convert those texts and test how the options go together, all
 * working on the one CommandLine. Their order matters: some change flags or fill values that later
 * ones rely on, such as the rig's model, the start time and the headless and realtime flags. The
 * same declarations can also be had without a parse, for callers that only want the list of
 * options.
 */
#include "host/run/options.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "station/rig/ptt_method.h"
#include "station/tape/tape_path.h"
#include "station/tape/tape_time.h"
#include "station/tuning/tuned_jacks.h"
#include "host/run/option_mistakes.h"
#include "host/run/option_number.h"
#include "host/run/script_file.h"
#include "host/run/tape_folder.h"
#include "host/run/usage.h"
#include "host/run/blaster.h"
#include "host/run/call_sign_file.h"
#include "host/run/calls_heard.h"
#include "station/reports/locator.h"
#include "host/headless/script.h"

namespace host {

namespace {

// --max-seconds must fit the PC's clock, which counts nanoseconds in 63 bits.
constexpr double kMaxSeconds = 1e9;
// An int that goes into the double bounds of a NumberOption; the braces accept it because the
// constant converts exactly.
constexpr int kMaxScale = 16;

// The numbers of the command line, each with its range and what it is.
constexpr NumberOption kScale{"--scale", 1, kMaxScale, true, "the window's scale", ""};
// range_text prints the bounds cut to long, so they have to be whole numbers for the help and the
// refusals to show the same range that decimal_number tests.
constexpr NumberOption kTone{"--tone", Tuning::kMinToneHz, Tuning::kMaxToneHz, false, "the tone", "Hz"};
// The trims are the numbers here that may be negative, so their lower bound mirrors the upper one
// and they are read with decimal_number, which accepts a leading minus.
constexpr NumberOption kRxPpm{"--rx-ppm", -Tuning::kMaxPpm, Tuning::kMaxPpm, false, "the capture clock's trim", "ppm"};
constexpr NumberOption kTxPpm{"--tx-ppm", -Tuning::kMaxPpm, Tuning::kMaxPpm, false, "the playback clock's trim", "ppm"};
// The range starts at 1 because a rig_model of 0 means that there is no rig: read_rig and
// check_calls both test for it. Letting 0 through would make "--rig 0" look like an option left
// out.
constexpr NumberOption kRig{"--rig", 1, 99999999, true, "hamlib's model number", ""};
constexpr NumberOption kRigSpeed{"--rig-speed", 50, 10000000, true, "the serial speed", "baud"};
constexpr NumberOption kPttLead{"--ptt-lead", 0, 2000, true, "the key's lead", "ms"};
constexpr NumberOption kPttTail{"--ptt-tail", 0, 2000, true, "the key's tail", "ms"};
constexpr NumberOption kTxTimeout{"--tx-timeout", 1, 86400, true, "the longest transmission", "s"};
constexpr NumberOption kServeMax{"--serve-max", 1, 1000, true, "the pages served at once", ""};
constexpr NumberOption kServePort{"--serve", 0, 65535, true, "the port", ""};
constexpr NumberOption kJobs{"--jobs", 1, 1024, true, "the number of PCs at once", ""};
constexpr NumberOption kSkimMax{"--skim-max", 1, 64, true, "the number of skimmed receivers at once", ""};
constexpr NumberOption kSkimReceiver{"--skim-receiver", 1000, 192000, true, "the skimmer's rate", "Hz"};

// The command line: the values that options set, and the text of the
// options that are checked after parsing.
struct CommandLine {
    // Filled in two stages, by CLI11 during the parse and by the checks after it. An option that
    // is left out keeps the value HostOptions starts with.
    HostOptions options;
    // These stay unset until their option appears, and the checks depend on that: "--jobs 4"
    // without --decode is refused because jobs is set, whatever its number, and a missing --tone
    // leaves the default tone alone.
    std::optional<std::string> card, scale, max_seconds, rig, rig_speed, ptt_lead, ptt_tail, tx_timeout;
    std::optional<std::string> tone, rx_ppm, tx_ppm;
    std::optional<std::string> serve, serve_max;
    std::optional<std::string> start_time, jobs, skim_max, skim_receiver;
    std::optional<std::string> alert, locator, report_to, dial;
    // The default is text like a typed version, so both go through parse_dsp_version in read_card
    // and need no case of their own.
    std::string dsp_version = "4.05";
    // The declared options hold references to the members above, so a CommandLine has to stay
    // where it is once declare_options has run. As the last member, the app is destroyed first,
    // while the variables it refers to still exist.
    CLI::App app{"zavuziza, a Feld Hellschreiber terminal for amateur radio (man zavuziza tells all of it).",
                 "zavuziza"};
};

// The PC, its jacks and its window.
void declare_pc_options(CommandLine& line) {
    HostOptions& o = line.options;
    CLI::App& app = line.app;
    // CLI11 keeps a reference to the variable given with each option and writes to it during the
    // parse. Those bound to o are final unless a later check changes them; those bound to line are
    // still text to be read.
    app.add_flag("--headless", o.headless,
                 "no window; the PC's time is simulated (as fast as the computer allows) unless --realtime");
    app.add_flag("--realtime", o.realtime, "headless, but paced by wall time");
    // The text is stored as typed, with its @ if it has one. parse_options replaces "@FILE" with
    // the file's contents after the parse, so a file that cannot be read does not hide a mistake
    // in the arguments themselves.
    app.add_option("--script", o.script,
                   "keys and actions for the keyboard, in the PC's time; @FILE reads them from FILE")
        ->option_text("TEXT|@FILE");
    app.add_option("--input", o.input_wav,
                   "the card's input jack plays this WAV file (any rate, mono or stereo; silence after its end)")
        ->option_text("FILE.wav");
    app.add_option("--output", o.output_wav,
                   "also write everything the card plays to this WAV file, at the card's rate")
        ->option_text("FILE.wav");
    app.add_option("--capture-device", o.capture_device,
                   "the host's capture device for the input jack (a name that --list-devices shows)")
        ->option_text("NAME");
    app.add_option("--playback-device", o.playback_device,
                   "the host's playback device for the output jack (a name that --list-devices shows)")
        ->option_text("NAME");
    app.add_flag("--list-devices", o.list_devices, "list the host's audio devices and end");
    // Kept apart from o.card, since read_card has to know whether it was given before it turns to
    // the BLASTER variable.
    app.add_option("--card", line.card,
                   std::string("the card's jumpers: A base 220/240/260/280, I interrupt 2/5/7/10, D 8-bit DMA 0/1/3, "
                               "H 16-bit DMA 5/6/7, T6 (the 16-bit card; T6 when left out); default: the BLASTER "
                               "variable, else \"") +
                       kDefaultBlaster + "\"")
        ->option_text("\"A220 I5 D1 H5 T6\"");
    app.add_option("--dsp-version", line.dsp_version, "the DSP version the card reports (default 4.05)")
        ->option_text("VERSION");
    app.add_flag("--no-card", o.no_card, "a PC without a sound card");
    // The name comes from the same NumberOption that the refusal uses, so the declared option and
    // the message about it cannot drift apart.
    app.add_option(kScale.name, line.scale, "window size as a whole factor (default: the largest that fits)")
        ->option_text("N");
    app.add_flag("--fullscreen", o.fullscreen, "the window fills the screen");
    app.add_flag("--no-waterfall", o.no_waterfall, "the window shows no waterfall of the radio's audio");
    app.add_option("--max-seconds", line.max_seconds, "switch the PC off after N seconds of its time (exit status 3)")
        ->option_text("N");
}

// The tone, the card's clock trim, the rig and its push-to-talk.
void declare_radio_options(CommandLine& line) {
    HostOptions& o = line.options;
    CLI::App& app = line.app;
    char receiver_tone[16];
    // Two decimals, where std::to_string would print six. The buffer has room for twelve digits
    // before the point, and snprintf would cut a longer number short rather than write past the
    // end.
    std::snprintf(receiver_tone, sizeof receiver_tone, "%.2f", Tuning::kReceiverToneHz);
    app.add_option(kTone.name, line.tone,
                   "listen and send on this audio tone (" + range_text(kTone) + "; default " + receiver_tone +
                       ", the receiver's own)")
        ->option_text("HZ");
    app.add_option(kRxPpm.name, line.rx_ppm,
                   "the card's capture clock runs P parts per million fast (" + range_text(kRxPpm) + "; default 0)")
        ->option_text("P");
    app.add_option(kTxPpm.name, line.tx_ppm,
                   "the card's playback clock runs P parts per million fast (" + range_text(kTxPpm) + "; default 0)")
        ->option_text("P");
    app.add_flag("--tx-raw", o.tx_raw,
                 "send the card's hard-keyed samples to the playback device as they are, without the band-pass "
                 "around the tone");
    app.add_option(kRig.name, line.rig, "hamlib's model number of the rig (2: rigctld on the network; --list-rigs)")
        ->option_text("MODEL");
    app.add_option("--rig-port", o.rig_port, "the rig's serial device, or HOST:PORT for model 2 (default localhost:4532)")
        ->option_text("PORT");
    app.add_option(kRigSpeed.name, line.rig_speed, "the rig's serial speed (default: the model's)")
        ->option_text("BAUD");
    app.add_flag("--list-rigs", o.list_rigs, "list the rig models hamlib knows and end");
    // The names come from ptt_method_names here and in read_rig's refusal, so a new method shows
    // up in both. The text is looked up after the parse, because its default depends on --rig.
    app.add_option("--ptt", o.ptt,
                   "how to key the transmitter: " + ptt_method_names(" or ") + " (default: cat with --rig, else vox)")
        ->option_text("METHOD");
    app.add_option("--ptt-port", o.ptt_port, "the serial or hidraw device for rts, dtr and cm108 (default: the rig's port)")
        ->option_text("DEV");
    app.add_option(kPttLead.name, line.ptt_lead, "keyed this long before the first sample (default 50)")
        ->option_text("MS");
    app.add_option(kPttTail.name, line.ptt_tail, "released this long after the last sample (default 20)")
        ->option_text("MS");
    app.add_option(kTxTimeout.name, line.tx_timeout,
                   "the longest transmission; past it the transmitter is released (default 600)")
        ->option_text("S");
}

// The tape, recordings and the monitor.
void declare_tape_options(CommandLine& line) {
    HostOptions& o = line.options;
    CLI::App& app = line.app;
    app.add_option("--tape", o.tape_file, "keep the received raster, line by line, in this PNG")
        ->option_text("FILE.png");
    app.add_option("--tape-dir", o.tape_dir,
                   "keep it in DIR/zavuziza-YYYYMMDD-HH.png, a file per UTC hour; DIR is made when missing "
                   "(--decode: the tapes go here)")
        ->option_text("DIR");
    app.add_option("--text", o.text_file,
                   "write what the reader reads, a line for each tape line (TIME, tone, text, tab-separated), "
                   "to this file (--decode and --tape-dir write FILE.txt beside each tape without it; --skim: "
                   "every signal's, in time order)")
        ->option_text("FILE.txt");
    app.add_option("--start-time", line.start_time,
                   "when the --input recording began (UTC unless it says), for one without a bext time")
        ->option_text("ISO8601");
    // o.decode is a list, so CLI11 gives it the words that follow up to the next option: "--decode
    // a.wav b.wav --jobs 2" yields two recordings.
    app.add_option("--decode", o.decode, "turn recordings into tapes (FILE.png beside each), one PC per file")
        ->option_text("FILE.wav...");
    app.add_option(kJobs.name, line.jobs, "PCs at once for --decode (default: one per core)")->option_text("N");
    app.add_flag("--monitor", o.monitor,
                 "unattended receive-only station: the capture device (or --input at real speed) to the tape "
                 "until SIGINT, SIGTERM or SIGHUP");
    app.add_flag("--tape-progress", o.tape_progress,
                 "after each tape line written, \"tape SECONDS\" (its start in the PC's time) on standard output");
    app.add_flag("--skim", o.skim,
                 "a receiver of its own for every Hell signal found from 300 to 2700 Hz, each with its tape "
                 "DIR/zavuziza-YYYYMMDD-HH-TONE.png (with the window, --monitor or --decode, and --tape-dir)");
    app.add_option(kSkimMax.name, line.skim_max, "at most N skimmed receivers at once (default 16)")
        ->option_text("N");
    // Setting this gives the run another role: check_skim then demands --monitor and a start time,
    // refuses the other sources of sound and goes back to the simulated clock.
    app.add_option(kSkimReceiver.name, line.skim_receiver,
                   "(the skimmer's own) with --monitor: 32-bit float samples at RATE on standard input, received as "
                   "fast as they come, and new tones as lines \"tone HZ\" on descriptor 3")
        ->option_text("RATE");
    app.add_option("--skim-source", o.skim_source, "(the skimmer's own) what a skimmer's receiver's tape heard")
        ->option_text("TEXT");
    app.add_flag("--skim-recording", o.skim_recording,
                 "(the skimmer's own) a skimmer's receiver hears a recording, which can be skimmed again: its tape "
                 "and text are not flushed to the disk line by line");
}

// The calls heard and the reception reports.
void declare_call_options(CommandLine& line) {
    HostOptions& o = line.options;
    CLI::App& app = line.app;
    app.add_option("--calls", o.calls_file,
                   "append the call signs heard to FILE: time, dial plus tone in Hz (the tone alone without a rig or "
                   "--dial), call, the line they were heard in")
        ->option_text("FILE");
    app.add_option("--alert", line.alert, "say on standard error and in the window's title when one of these is heard")
        ->option_text("CALL[,CALL...]");
    app.add_flag("--report", o.report,
                 "send the call signs heard as reception reports to the network (nothing is sent without it)");
    app.add_option("--locator", line.locator, "the station's Maidenhead locator, e.g. FN31pr (needed by --report)")
        ->option_text("LOCATOR");
    // The default in the help is built from the constants. When the option is left out,
    // read_report_to does not run and HostOptions' own collector stands.
    app.add_option("--report-to", line.report_to,
                   std::string("where --report sends (default: the network's collector, ") + kReportCollectorHost +
                       ":" + std::to_string(kReportCollectorPort) + ")")
        ->option_text("HOST:PORT");
    app.add_option("--dial", line.dial, "the radio's dial frequency, for --calls and --report without a rig")
        ->option_text("HZ");
}

// The station in a web browser.
void declare_web_options(CommandLine& line) {
    WebSettings& w = line.options.web;
    CLI::App& app = line.app;
    // Host and port arrive as one text, which check_web splits. Whether this is set also decides
    // if the other web options are allowed at all.
    app.add_option("--serve", line.serve,
                   "serve the station to web browsers on this port (HOST an IP address, 127.0.0.1 unless given; "
                   "port 0: one the system picks); the address to open is printed at start")
        ->option_text("[HOST:]PORT");
    app.add_option("--serve-token", w.token_file,
                   std::string("the file of the token that lets a browser operate the station, made (mode 0600) "
                               "when missing (default: ") +
                       kDefaultTokenFile + " beside CALLSIGN.TXT)")
        ->option_text("FILE");
    app.add_flag("--serve-view", w.view_open, "anyone who opens the page may watch the station, without keys");
    app.add_option(kServeMax.name, line.serve_max, "the most pages open at once, the operator's included (default 20)")
        ->option_text("N");
    app.add_option("--tls-cert", w.tls_cert, "serve over TLS (https) with this PEM certificate (chain)")
        ->option_text("FILE");
    app.add_option("--tls-key", w.tls_key, "the PEM private key of --tls-cert")->option_text("FILE");
    app.add_flag("--serve-insecure", w.insecure,
                 "serve without TLS on an address other than the loopback (anyone on the way can take the station)");
}

// Every option of the executable is declared here and nowhere else: --help,
// the manual page and README's option table are all made from this list.
void declare_options(CommandLine& line) {
    line.app.set_help_flag("-h,--help", "list the options and end");
    // CLI11 answers this flag by throwing CallForVersion with this string as its message, which
    // parse_command_line prints.
    line.app.set_version_flag("--version", std::string("zavuziza ") + ZAVUZIZA_VERSION, "say the version and end");
    // The arguments no option takes are named after the parse, in the
    // user's words (stray_argument), not by CLI11.
    line.app.allow_extras();
    line.app.footer(help_footer());
    // CLI11 lists options in the order they were declared, so the order of these calls is the
    // order of the help.
    declare_pc_options(line);
    declare_radio_options(line);
    declare_tape_options(line);
    declare_web_options(line);
    declare_call_options(line);
}

// CLI11's parse. False when the command line asked for the help or the
// version, which is printed.
bool parse_command_line(CommandLine& line, int argc, char** argv) {
    // Has to come before the parse, which would end in CallForHelp on such a word and leave no
    // chance to name the mistake. The app must already be declared, because the search asks which
    // words are the values of options.
    if (std::optional<std::string> mistake = single_dash_word(line.app, argc, argv)) throw HostError(*mistake);
    try {
        // CallForHelp and CallForVersion derive from ParseError, so their clauses stand ahead of
        // the general one; after it, a request for help would be reported as a mistake.
        line.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << line.app.help();
        return false;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return false;
    } catch (const CLI::ParseError& e) {
        // CLI11 would end the process with its own statuses; every option
        // error here is status 2 with one line.
        throw HostError(parse_mistake(line.app, e));
    }
    // With extras allowed, the parse succeeds and leaves the arguments it could not place here, in
    // the order typed. The first is named, so one run reports one mistake even when several words
    // are astray.
    if (const std::vector<std::string> stray = line.app.remaining(); !stray.empty())
        throw HostError(stray_argument(line.app, stray.front()));
    return true;
}

// The card's input and output jacks: files and devices.
void check_jacks(const HostOptions& o) {
    // The simulated clock moves only when the program waits, so no device
    // could keep up with it; in real time a device is a real use (a
    // headless receive from the radio).
    for (const auto& [option, name] : {std::pair{"--capture-device", &o.capture_device},
                                       std::pair{"--playback-device", &o.playback_device}})
        if (!name->empty() && o.headless && !o.realtime)
            throw HostError(std::string(option) + " needs a device's pace: add --realtime, or leave out --headless");
    // Either one alone is fine, and so is neither: the jack has one source at most.
    if (!o.capture_device.empty() && !o.input_wav.empty())
        throw HostError("--capture-device and --input both name the input jack: choose one");

    // The output is created afresh at power-on: naming the recording that
    // is to be played as well would wipe it before a sample of it is heard.
    if (!o.input_wav.empty() && !o.output_wav.empty()) {
        // With an error_code, a file that does not exist yet counts as different instead of
        // throwing, which is the usual case for an output. For existing files equivalent compares
        // the files themselves, so a link to the recording is caught as well.
        std::error_code ec;
        if (std::filesystem::equivalent(o.input_wav, o.output_wav, ec))
            throw HostError("--output " + o.output_wav + " is the --input file " + o.input_wav +
                            ": recording there would destroy it");
    }

    // The program keeps its call sign in this file in the current directory;
    // a recording there would replace it. Compared by identity when it
    // exists, else by where the path leads.
    if (!o.output_wav.empty()) {
        std::error_code ec;
        const std::filesystem::path callsign_file = "CALLSIGN.TXT";
        bool same = std::filesystem::equivalent(o.output_wav, callsign_file, ec);
        // equivalent cannot match a file that is not there, so before the call sign has ever been
        // saved the two paths are compared instead.
        if (!same && !std::filesystem::exists(callsign_file, ec)) {
            // Makes the path absolute, follows links in the part that exists and tidies the rest
            // as text. Run in /home/op, "../op/CALLSIGN.TXT" and "CALLSIGN.TXT" both become
            // /home/op/CALLSIGN.TXT, though neither file exists.
            auto resolved = [&ec](const std::filesystem::path& p) {
                return std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
            };
            // A path that cannot be resolved comes back empty, and two empty paths are equal;
            // testing ec afterwards keeps that failure from passing as a match.
            same = resolved(o.output_wav) == resolved(callsign_file) && !ec;
        }
        if (same)
            throw HostError("--output " + o.output_wav +
                            " is the call sign file CALLSIGN.TXT: recording there would destroy it; name another file");
    }
}

// The card's jumpers (--card, else BLASTER, else the default) and its DSP
// version.
void read_card(CommandLine& line) {
    HostOptions& o = line.options;
    try {
        // The version goes into o.card before the jumpers are read, because parse_blaster is
        // handed that card and its result then replaces o.card as a whole.
        parse_dsp_version(line.dsp_version, o.card);
    } catch (const BlasterError& e) {
        throw HostError(std::string("--dsp-version ") + e.what());
    }
    // The sources are alternatives and are not merged: with --card given, nothing is taken from
    // BLASTER. A BLASTER that is set but empty still counts as set, so its empty text is parsed
    // and the default is not used.
    const char* blaster = std::getenv("BLASTER");
    const std::string jumpers = line.card ? *line.card : blaster ? blaster : kDefaultBlaster;
    try {
        o.card = parse_blaster(jumpers, o.card);
    } catch (const BlasterError& e) {
        // Says where the text came from, since a bad BLASTER was not typed on this command line
        // and the user would look for it there in vain.
        const std::string source = line.card ? "--card" : "the BLASTER variable";
        throw HostError(source + " \"" + printable(jumpers) + "\": " + e.what());
    }
}

// Reads the tone and the two clock trims; an option left out keeps its default. For "--rx-ppm
// -12.5", decimal_number checks the form of "12.5" without its sign, converts the whole text to
// -12.5 and then compares that with the bounds.
void read_tuning(CommandLine& line) {
    HostOptions& o = line.options;
    if (line.tone) o.tone_hz = decimal_number(*line.tone, kTone);
    if (line.rx_ppm) o.rx_ppm = decimal_number(*line.rx_ppm, kRxPpm);
    if (line.tx_ppm) o.tx_ppm = decimal_number(*line.tx_ppm, kTxPpm);
}

// The rig and how the transmitter is keyed.
void read_rig(CommandLine& line) {
    HostOptions& o = line.options;
    // The model is read first because the default keying method below depends on it.
    if (line.rig) o.rig_model = whole_number(*line.rig, kRig);
    if (line.rig_speed) o.rig_speed = whole_number(*line.rig_speed, kRigSpeed);
    if (line.ptt_lead) o.ptt_lead_ms = whole_number(*line.ptt_lead, kPttLead);
    if (line.ptt_tail) o.ptt_tail_ms = whole_number(*line.ptt_tail, kPttTail);
    if (line.tx_timeout) o.tx_timeout_s = whole_number(*line.tx_timeout, kTxTimeout);
    // The default is stored as a name, so a typed method and a default one take the same lookup
    // and the same checks. "--rig 2" alone becomes cat, and with no rig it becomes vox.
    if (o.ptt.empty()) o.ptt = ptt_method_name(o.rig_model > 0 ? PttMethod::cat : PttMethod::vox);
    const std::optional<PttMethod> ptt = ptt_method_named(o.ptt);
    if (!ptt) throw HostError("--ptt " + o.ptt + ": the keying method must be " + ptt_method_names(" or "));
    // Only a typed "cat" can end up here, as the default picks cat only when there is a model.
    if (*ptt == PttMethod::cat && o.rig_model == 0) throw HostError("--ptt cat keys through the rig: add --rig MODEL");
    // These three work through a device of their own, unlike vox and cat. The rig's port is
    // enough, since --ptt-port falls back to it; the refusal comes only when both are empty.
    const bool keys_a_line = *ptt == PttMethod::rts || *ptt == PttMethod::dtr || *ptt == PttMethod::cm108;
    if (keys_a_line && o.ptt_port.empty() && o.rig_port.empty())
        throw HostError("--ptt " + o.ptt + " needs the line's device: add --ptt-port DEV");
    // The default method counts too: "--headless --rig 2" is refused, because the rig makes the
    // method cat and the clock would be simulated. The flags are seen here before check_modes sets
    // them for --monitor.
    if (*ptt != PttMethod::vox && o.headless && !o.realtime)
        throw HostError("keying a transmitter needs real time; add --realtime");
}

// Read by hand because its range is open at the bottom, while a NumberOption includes both its
// bounds. 0.5 is accepted, 0 is refused, and the largest value, 1e9 s, is 1e18 ns, below the
// 9.2e18 that 63 bits hold.
void read_max_seconds(CommandLine& line) {
    if (!line.max_seconds) return;
    const std::string& text = *line.max_seconds;
    if (!plain_decimal(text))
        throw HostError("--max-seconds " + text + ": the PC's time limit must be a plain decimal number of seconds");
    const double s = std::strtod(text.c_str(), nullptr);
    if (!(s > 0) || s > kMaxSeconds)
        throw HostError("--max-seconds " + text + ": the PC's time limit must be more than 0 and at most " +
                        std::to_string(long(kMaxSeconds)) + " s");
    line.options.max_seconds = s;
}

// Where the tape goes, and the time the recording began.
void check_tape(CommandLine& line) {
    namespace fs = std::filesystem;
    HostOptions& o = line.options;
    if (!o.tape_file.empty() && !o.tape_dir.empty()) throw HostError("--tape and --tape-dir: choose one");
    if (!o.tape_file.empty()) {
        fs::path parent = fs::path(o.tape_file).parent_path();
        std::error_code ec;
        // The filename is empty when the path ends in a slash, as in "tapes/", which names a
        // folder even if it does not exist yet.
        if (fs::path(o.tape_file).filename().empty() || fs::is_directory(o.tape_file, ec))
            throw HostError("--tape " + o.tape_file + ": not a file name");
        // A bare file name has an empty parent and means the current directory, so there is no
        // folder to look for. A missing folder is refused here, whereas the one for --tape-dir is
        // created.
        if (!parent.empty() && !fs::is_directory(parent, ec))
            throw HostError("--tape " + o.tape_file + ": no folder " + parent.string());
        // The call is given the run's other files, so that the tape is not put on top of the
        // recording, the output or the call sign. It returns the complete refusal, or nothing.
        if (std::optional<std::string> why = refuse_tape_path(o.tape_file, {o.input_wav}, o.output_wav, "CALLSIGN.TXT"))
            throw HostError(*why);
    }
    if (!o.tape_dir.empty()) {
        std::error_code ec;
        // A folder that does not exist passes, because parse_options makes it once every check has
        // succeeded.
        if (fs::exists(o.tape_dir, ec) && !fs::is_directory(o.tape_dir, ec))
            throw HostError("--tape-dir " + o.tape_dir + ": a file is there, not a folder");
    }
    if (!o.text_file.empty()) {
        std::error_code ec;
        const fs::path parent = fs::path(o.text_file).parent_path();
        if (fs::path(o.text_file).filename().empty() || fs::is_directory(o.text_file, ec))
            throw HostError("--text " + o.text_file + ": not a file name");
        if (!parent.empty() && !fs::is_directory(parent, ec))
            throw HostError("--text " + o.text_file + ": no folder " + parent.string());
        // A file that is not there yet is fine. Something that exists but is a device or a pipe,
        // such as /dev/null, is refused.
        if (fs::exists(o.text_file, ec) && !fs::is_regular_file(o.text_file, ec))
            throw HostError("--text " + o.text_file + ": not a regular file");
        // Two comparisons, because each finds what the other cannot: the absolute paths match for
        // files that have not been created yet, and equivalent recognises an existing file under
        // another name.
        for (const std::string* other : {&o.input_wav, &o.output_wav, &o.tape_file})
            if (!other->empty() && (fs::absolute(*other, ec) == fs::absolute(o.text_file, ec) ||
                                    fs::equivalent(*other, o.text_file, ec)))
                throw HostError("--text " + o.text_file + ": the run's " + *other + " as well");
    }
    if (line.start_time) {
        // An unreadable time leaves this without a value, so the test for one comes before the
        // value is used. check_skim looks at it later, which is why check_tape runs before
        // check_modes.
        o.start_time_ns = parse_iso8601(*line.start_time);
        // Past the tape's years its times would run beyond what they hold.
        if (!o.start_time_ns || !within_tape_years(*o.start_time_ns))
            throw HostError("--start-time " + *line.start_time + ": not a time from " +
                            std::to_string(kFirstTapeYear) + " to " + std::to_string(kLastTapeYear) +
                            " like 2024-03-01T14:05:00Z");
    }
}

// The skimmer, and the receivers it starts.
void check_skim(CommandLine& line) {
    HostOptions& o = line.options;
    if (line.skim_max) {
        // The number is checked before its use, so "--skim-max 0" without --skim is told the range
        // first.
        o.skim_max = whole_number(*line.skim_max, kSkimMax);
        if (!o.skim) throw HostError("--skim-max is for --skim");
    }
    if (o.skim) {
        // --monitor has already set headless by the time this runs, so it has to be excepted by
        // name, and so does --decode. What remains is a plain headless run, which does not skim.
        if (o.headless && !o.monitor && o.decode.empty())
            throw HostError("--skim needs the window, --monitor or --decode");
        if (o.tape_dir.empty()) throw HostError("--skim keeps a tape for each signal: add --tape-dir DIR");
    }
    if (line.skim_receiver) {
        // A rate stored here marks the run as one of the skimmer's receivers, and the tests for
        // --skim-source and --skim-recording below depend on it.
        o.skim_receiver_rate_hz = whole_number(*line.skim_receiver, kSkimReceiver);
        // The samples come on standard input, so a file or a device for the jack would contradict
        // them. Such a receiver does not skim in its turn, and it must be told when its sound
        // began.
        if (!o.monitor || o.skim || !o.input_wav.empty() || !o.capture_device.empty() || !o.start_time_ns)
            throw HostError("--skim-receiver is the skimmer's own: it starts its receivers with it");
        // As fast as the samples come, on the simulated clock.
        o.realtime = false;
    }
    if (!o.skim_source.empty() && !o.skim_receiver_rate_hz) throw HostError("--skim-source is for --skim-receiver");
    if (o.skim_recording && !o.skim_receiver_rate_hz) throw HostError("--skim-recording is for --skim-receiver");
}

// The run modes of their own: --decode's PCs, and the monitor.
void check_modes(CommandLine& line) {
    HostOptions& o = line.options;
    // An option that belongs to one mode is refused outside it and not ignored, so a forgotten
    // --decode is noticed.
    if (line.jobs) {
        o.jobs = whole_number(*line.jobs, kJobs);
        if (o.decode.empty()) throw HostError("--jobs is for --decode");
    }
    if (!o.decode.empty()) {
        if (!o.tape_file.empty()) throw HostError("--decode writes a tape per file: use --tape-dir, not --tape");
        // With --skim the option has a meaning of its own, one file for the text of every signal,
        // so the two are allowed together.
        if (!o.text_file.empty() && !o.skim)
            throw HostError("--decode writes FILE.txt beside each tape: --text does not go with it");
        if (o.monitor) throw HostError("--decode and --monitor: choose one");
        // Each recording gets its own PC with its own input, so a single input, output or script
        // has no PC to belong to.
        if (!o.input_wav.empty() || !o.output_wav.empty() || !o.script.empty())
            throw HostError("--decode runs its own PCs: --input, --output and --script do not go with it");
    }
    if (o.monitor) {
        // Nobody watches an unattended station, so without a tape what it receives would be lost.
        if (o.tape_file.empty() && o.tape_dir.empty()) throw HostError("--monitor needs --tape or --tape-dir");
        if (!o.script.empty()) throw HostError("--monitor types its own keys: --script does not go with it");
        if (!o.output_wav.empty()) throw HostError("--monitor never transmits: --output does not go with it");
        // Set here, after check_jacks and read_rig have judged the flags, and before check_web,
        // which needs to know whether the run keeps real time.
        o.headless = true;
        o.realtime = true;
    }
    // Must stay last: it clears realtime again for a skimmer's receiver, and the monitor's
    // settings above would undo that if they came after it.
    check_skim(line);
}

// The highest dial frequency a report can carry (the field is 4 bytes of
// hertz), leaving room for the tone.
constexpr int64_t kMaxDialHz = 4'294'000'000;

// --report-to HOST:PORT; [ADDRESS]:PORT for an IPv6 address.
void read_report_to(const std::string& text, HostOptions& o) {
    // Splits at the last colon, so those inside an IPv6 address stay with the host. "[::1]:4739"
    // gives "[::1]" and "4739", and the brackets are then taken off to leave "::1". Without a
    // colon both parts are empty, and the test below refuses the text.
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned value = 0;
    // from_chars takes no space or plus sign and stops at the first character that is no digit.
    // "4739x" therefore yields 4739 with end short of the text's end, which is why end is tested
    // as well as ec; a number too large for unsigned shows up in ec.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Checks only the length and the characters; whether the name leads anywhere is not tried
    // here.
    const bool host_ok = !host.empty() && host.size() <= 253 &&
                         std::all_of(host.begin(), host.end(), [](unsigned char c) {
                             // The character is taken as unsigned because isalnum is undefined for
                             // the negative values a plain char may have.
                             return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '_';
                         });
    if (!host_ok || port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
        throw HostError("--report-to " + printable(text) + ": give the collector as HOST:PORT, e.g. localhost:4739");
    // Both are stored only after the whole text has passed, so a refused one leaves the default
    // collector untouched.
    o.report_host = host;
    o.report_port = uint16_t(value);
}

// The calls heard, the alerts, and what --report needs.
void check_calls(CommandLine& line) {
    namespace fs = std::filesystem;
    HostOptions& o = line.options;
    std::error_code ec;
    // Gives different spellings of one path the same form, also for a file that does not exist
    // yet. It writes to the shared ec so that a failure does not throw.
    auto resolved = [&ec](const std::string& p) { return fs::weakly_canonical(fs::absolute(p, ec), ec); };
    if (!o.calls_file.empty()) {
        const fs::path parent = fs::path(o.calls_file).parent_path();
        if (fs::path(o.calls_file).filename().empty() || fs::is_directory(o.calls_file, ec))
            throw HostError("--calls " + o.calls_file + ": not a file name");
        if (!parent.empty() && !fs::is_directory(parent, ec))
            throw HostError("--calls " + o.calls_file + ": no folder " + parent.string());
        // Appending to a file the run reads or writes would spoil it.
        for (const auto& [what, other] : {std::pair{"the --input file", &o.input_wav}, std::pair{"the --output file", &o.output_wav},
                                          std::pair{"the --tape file", &o.tape_file}})
            if (!other->empty() && resolved(o.calls_file) == resolved(*other))
                throw HostError("--calls " + o.calls_file + " is " + what + ": name another file");
        // The relative name is resolved against the current directory, where the program keeps its
        // call sign.
        if (resolved(o.calls_file) == resolved("CALLSIGN.TXT"))
            throw HostError("--calls " + o.calls_file + " is the call sign file CALLSIGN.TXT: name another file");
    }
    if (!o.calls_file.empty() && !o.decode.empty()) {
        // The PCs of --decode work in folders of their own.
        for (const std::string& recording : o.decode)
            if (resolved(o.calls_file) == resolved(recording))
                throw HostError("--calls " + o.calls_file + " is the recording " + recording + ": name another file");
        // Made absolute while the current directory is still the user's; a relative name would
        // otherwise be looked up from the folders the PCs work in.
        o.calls_file = fs::absolute(o.calls_file, ec).string();
    }
    if (line.alert) {
        if (!o.decode.empty()) throw HostError("--alert is for reception as it happens: --decode keeps the calls heard with --calls");
        o.alert_calls = alert_calls(*line.alert);
    }
    if (line.dial) {
        const std::string& text = *line.dial;
        int64_t hz = 0;
        // This ec is the result of from_chars and hides the error_code of the same name above.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hz);
        // The whole text has to be digits: "14063000" is taken as it is, while "14.063" stops at
        // the point and is refused, so a frequency typed in MHz is not mistaken for 14 Hz. The
        // range is tested on 64 bits, wide enough for the upper limit.
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || ec != std::errc() ||
            end != text.data() + text.size() || hz < 1 || hz > kMaxDialHz)
            throw HostError("--dial " + printable(text) + ": the dial's frequency must be a whole number of Hz from 1 to " +
                            std::to_string(kMaxDialHz));
        o.dial_hz = hz;
    }
    if (line.report_to) read_report_to(*line.report_to, o);
    if (line.locator) {
        // Stores what maidenhead_locator returns and not the text as typed.
        const std::optional<std::string> locator = maidenhead_locator(*line.locator);
        if (!locator)
            throw HostError("--locator " + printable(*line.locator) +
                            ": not a Maidenhead locator (two letters A-R, two digits, and perhaps two letters A-X and "
                            "two digits, like FN31 or FN31pr)");
        o.locator = *locator;
    }
    // Without --report the options that only serve it are refused, after their own text has been
    // checked. --dial is not among them, because --calls uses it too.
    if (!o.report) {
        if (line.locator || line.report_to) throw HostError(std::string(line.locator ? "--locator" : "--report-to") + " is for --report");
        return;
    }
    if (!line.locator) throw HostError("--report needs the station's place: add --locator, e.g. --locator FN31pr");
    // Either source of the dial frequency will do. This relies on read_rig having run, since
    // rig_model is still 0 until then.
    if (o.rig_model == 0 && !o.dial_hz)
        throw HostError("--report sends the frequency (the dial plus the tone): add --rig MODEL, or --dial HZ");
    if (!o.decode.empty()) throw HostError("--report is for reception as it happens: it does not go with --decode");
    std::ostringstream said;
    // The file is read for --report alone, and only after the other conditions hold. Whatever the
    // reader says goes into a stream that is dropped, so the user sees just the refusal below.
    o.receiver_call = read_call_sign_file(said).word();
    // A call sign of "X" counts as none, the same as an empty one.
    if (o.receiver_call.empty() || o.receiver_call == "X")
        throw HostError("--report sends the station's call sign, and CALLSIGN.TXT holds none: run once without "
                        "--report to set it");
}

// Whether `address` is an IP address, and a loopback one.
bool ip_address(const std::string& address, bool& loopback) {
    // Sixteen bytes hold either kind of address; an IPv4 one fills the first four. inet_pton reads
    // numeric addresses and looks up no names, so a host name gives false and leaves loopback as
    // it was.
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        // The whole 127 block is loopback, not just its first address.
        loopback = bytes[0] == 127;
        return true;
    }
    if (::inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        // IPv6 has a single loopback address, ::1, so all sixteen bytes are compared.
        static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        loopback = std::memcmp(bytes, kLoopback6, 16) == 0;
        return true;
    }
    return false;
}

// --serve and what goes with it.
void check_web(CommandLine& line) {
    HostOptions& o = line.options;
    WebSettings& w = o.web;
    if (!line.serve) {
        // Each of these would have no effect without --serve. The first one given, in the order of
        // this table, is named.
        const std::pair<bool, const char*> alone[] = {{!w.token_file.empty(), "--serve-token"},
                                                      {w.view_open, "--serve-view"},
                                                      {bool(line.serve_max), "--serve-max"},
                                                      {!w.tls_cert.empty(), "--tls-cert"},
                                                      {!w.tls_key.empty(), "--tls-key"},
                                                      {w.insecure, "--serve-insecure"}};
        for (const auto& [given, name] : alone)
            if (given) throw HostError(std::string(name) + " is for --serve [HOST:]PORT");
        return;
    }
    const std::string& text = *line.serve;
    // A text without a colon is a port alone, so "8080" is served on the loopback and is not open
    // to the network unless a host is given.
    std::string host = "127.0.0.1", port = text;
    if (!text.empty() && text[0] == '[') {
        // An IPv6 address has colons of its own, so the brackets mark where it ends. In
        // "[::1]:8080" the bracket closes at index 4, the host is the three characters from index
        // 1 and the port starts at index 6. A missing bracket or port separator is refused.
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw HostError("--serve " + printable(text) + ": an IPv6 address goes as [ADDRESS]:PORT");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // ip_address knows only numeric addresses, so this one name is translated for it. An empty
        // host, as in ":8080", is refused and not taken to mean all addresses.
        if (host == "localhost") host = "127.0.0.1";
    }
    bool loopback = false;
    if (!ip_address(host, loopback))
        throw HostError("--serve " + printable(text) + ": " + printable(host) +
                        " is not an IP address (the address to listen on, like 127.0.0.1 or 0.0.0.0)");
    w.address = host;
    // Goes through the same reader as the other whole numbers, so an empty port or one with
    // letters is refused there.
    w.port = whole_number(port, kServePort);
    w.serve = true;
    if (line.serve_max) w.max_viewers = whole_number(*line.serve_max, kServeMax);
    // True when exactly one of the two is given; the message asks for the other.
    if (w.tls_cert.empty() != w.tls_key.empty())
        throw HostError(w.tls_cert.empty() ? "--tls-key needs its certificate: add --tls-cert FILE"
                                           : "--tls-cert needs its private key: add --tls-key FILE");
    if (w.insecure && w.tls()) throw HostError("--serve-insecure and --tls-cert: choose one");
    // The loopback may go without TLS, since its traffic does not leave the computer. Any other
    // address needs either a certificate or the explicit --serve-insecure.
    if (!loopback && !w.tls() && !w.insecure)
        throw HostError("--serve " + printable(text) +
                        ": off the loopback the station's token would travel in the clear; give --tls-cert and "
                        "--tls-key, or --serve-insecure if you know what that means");
    // The monitor is excepted because a skimmer's receiver is a monitor whose realtime flag
    // check_skim has cleared.
    if (o.headless && !o.realtime && !o.monitor)
        throw HostError("--serve needs real time: add --realtime, or leave out --headless");
    if (!o.decode.empty()) throw HostError("--decode runs its own PCs: --serve does not go with it");
    if (w.token_file.empty()) w.token_file = kDefaultTokenFile;
    // Copied from the value read_rig has settled, so check_web has to run after it; otherwise the
    // web side would get the default in place of a given --tx-timeout.
    w.tx_timeout_s = o.tx_timeout_s;
    // A monitor only receives, so its page can be watched but not operated, even by a browser that
    // has the token.
    w.operable = !o.monitor;
}

}  // namespace

std::shared_ptr<const CLI::App> declared_options() {
    // On the heap, because the app refers to variables in the same object and the two must live
    // equally long.
    auto line = std::make_shared<CommandLine>();
    declare_options(*line);
    // The returned pointer shows only the app but shares ownership of the whole CommandLine. A
    // pointer that owned the app alone would leave its options referring to variables already
    // gone.
    return std::shared_ptr<const CLI::App>(line, &line->app);
}

// The checks run in this order, so that of several mistakes on one line the
// same one is named first each time.
HostOptions parse_options(int argc, char** argv, bool* help) {
    // Lives only for this call; o below is a reference into it, and the return copies the options
    // out.
    CommandLine line;
    declare_options(line);
    HostOptions& o = line.options;
    if (help) *help = false;
    if (!parse_command_line(line, argc, argv)) {
        // The options returned with this are unchecked, so a caller should look at *help before
        // using them. help may be null, and then the caller is not told that the help or version
        // was printed.
        if (help) *help = true;
        return o;
    }
    // Comes before the checks because they ask for headless without realtime: --realtime alone has
    // to count as a headless run at real speed.
    if (o.realtime) o.headless = true;
    check_jacks(o);
    // Happens before check_modes, which then sees the script's contents. The name is what follows
    // the @; a text without one is the script itself.
    if (!o.script.empty() && o.script[0] == '@') o.script = read_script_file(o.script.substr(1));
    read_card(line);
    if (line.scale) o.scale = whole_number(*line.scale, kScale);
    read_tuning(line);
    read_rig(line);
    read_max_seconds(line);
    check_tape(line);
    // Must follow check_tape, which sets the start time that a skimmer's receiver needs, and
    // precede check_web, which reads the flags the monitor sets.
    check_modes(line);
    check_web(line);
    check_calls(line);
    // The last step, since it changes the disk: a command line that is refused leaves no new
    // folder behind. It is called without --tape-dir too, with an empty name.
    make_tape_folder(o.tape_dir);
    return o;
}

}  // namespace host
