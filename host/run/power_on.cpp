#include "host/run/power_on.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "host/run/call_sign_file.h"
#include "host/run/calls_heard.h"
#include "host/run/decode.h"
#include "host/run/decode_job.h"
#include "host/run/monitor.h"
#include "host/run/options.h"
#include "host/run/skim_tones.h"
#include "host/run/skimmed_band.h"
#include "host/run/skimmer.h"
#include "host/run/skim_arguments.h"
#include "host/run/reading.h"
#include "host/run/station_jacks.h"
#include "host/audio/playback_jack.h"
#include "host/audio/wav_input.h"
#include "host/audio/playback_rest.h"
#include "station/rig/ptt_method.h"
#include "station/rig/push_to_talk.h"
#include "host/headless/headless_run.h"
#include "host/headless/screenshot.h"
#include "host/headless/script.h"
#include "station/reader/reader_jack.h"
#include "station/tape/tape_recorder.h"
#include "host/window/tape_strip.h"
#include "station/tuning/tuning_control.h"
#include "host/window/waterfall_strip.h"
#include "host/window/weak_input.h"
#include "host/window/window.h"
#include "host/web/serve_token.h"
#include "host/web/web_server.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "platform/power_switch.h"

namespace host {

namespace {

bool wants_tape(const HostOptions& options) { return !options.tape_file.empty() || !options.tape_dir.empty(); }

// Where the tape goes, what it says about itself, and which time it keeps:
// a recording's own (its bext time, else --start-time, else the time since
// its start), or the wall clock from power-on.
// `call_sign`: the first word of the user's CALLSIGN.TXT;
// `hears_capture_device`: the audio opened a capture device for the input.
TapeSettings tape_settings(const HostOptions& options, const std::string& call_sign, bool hears_capture_device,
                           std::ostream& err) {
    TapeSettings s;
    s.target = {options.tape_file, options.tape_dir};
    // The monitor's PC works in a folder of its own: its tape is found
    // from anywhere.
    if (options.monitor) {
        std::error_code ec;
        if (!s.target.file.empty()) s.target.file = std::filesystem::absolute(s.target.file, ec).string();
        if (!s.target.dir.empty()) s.target.dir = std::filesystem::absolute(s.target.dir, ec).string();
    }
    if (options.skim_receiver_rate_hz) {
        // A skimmer's receiver: its audio starts at the moment the skimmer
        // gives, and its files are named by its tone too.
        s.clock = TapeClock::recording(options.start_time_ns);
        s.info.source = options.skim_source.empty() ? "the skimmer" : options.skim_source;
        char tag[32];
        std::snprintf(tag, sizeof tag, "%.0f", options.tone_hz);
        s.target.tag = tag;
    } else if (!options.input_wav.empty()) {
        std::optional<int64_t> origin;
        if (const std::optional<std::chrono::sys_seconds> bext = bext_origin(options.input_wav)) {
            origin = tape_moment(*bext);
            if (!origin)
                err << "zavuziza: " << options.input_wav << ": its bext time is not from " << kFirstTapeYear << " to "
                    << kLastTapeYear << "; it is ignored\n";
        }
        if (!origin) origin = options.start_time_ns;
        s.clock = TapeClock::recording(origin);
        if (!origin && !options.tape_dir.empty())
            throw HostError("--tape-dir files are named by UTC hour, and the recording " + options.input_wav +
                            " has no time of its own: give --start-time, or use --tape");
        s.info.source = options.input_wav;
    } else {
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        s.clock = TapeClock::live(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
        // What the input jack really hears: a real-time run with no capture
        // device (none asked for headless, or none that opened) hears silence.
        if (options.headless && !options.realtime)
            s.info.source = "silence";
        else if (!hears_capture_device)
            s.info.source = "silence (no capture device)";
        else
            s.info.source = options.capture_device.empty() ? std::string("the default capture device")
                                                            : options.capture_device;
    }
    s.info.call_sign = call_sign;
    char tone[32];
    std::snprintf(tone, sizeof tone, "%.2f Hz", options.tone_hz);
    s.info.tone = tone;
    s.tone_hz = options.tone_hz;
    s.info.software = software_name();
    s.report_progress = options.tape_progress;
    // Lines from a live station are flushed to the disk one by one; a
    // recording can be decoded again.
    s.durable = (options.input_wav.empty() || options.monitor) && !options.skim_recording;
    // A live station started again goes on with its tape; a recording
    // decoded again replaces its own. A skimmer's receivers always go on:
    // a signal heard again at the same tone within the hour adds to the
    // tape of the first.
    s.go_on = options.input_wav.empty();
    if (options.skim_recording) s.save_every = kRecordingSaveEvery;
    return s;
}

// What the skimmer's receivers are given: the card as this PC's, its tapes
// in --tape-dir, its audio's time (a recording's own, else the wall clock).
SkimSettings skim_settings(const HostOptions& options, std::ostream& err) {
    SkimSettings s;
    s.max_receivers = options.skim_max;
    std::error_code ec;
    s.tape_dir = std::filesystem::absolute(options.tape_dir, ec).string();
    s.pc_arguments = skim_pc_arguments(options);
    if (!options.input_wav.empty()) {
        std::optional<int64_t> origin;
        if (const std::optional<std::chrono::sys_seconds> bext = bext_origin(options.input_wav)) origin = tape_moment(*bext);
        if (!origin) origin = options.start_time_ns;
        if (!origin)
            throw HostError("--skim names its tapes by UTC hour, and the recording " + options.input_wav +
                            " has no time of its own: give --start-time");
        s.origin_ns = *origin;
        s.source = options.input_wav;
    } else {
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        s.origin_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
        s.source = options.capture_device.empty() ? std::string("the default capture device") : options.capture_device;
        s.live = true;
    }
    (void)err;
    return s;
}

WindowSettings window_settings(const HostOptions& options) {
    WindowSettings s;
    s.scale = options.scale;
    s.fullscreen = options.fullscreen;
    return s;
}

// The window's title after the mode: the rig's frequency and mode, and the
// tone the station listens on, each set from its own thread.
class StationTitle {
public:
    explicit StationTitle(TitleSuffix& title) : title_(title) {}
    void set_rig(std::string text) {
        std::lock_guard lock(mutex_);
        rig_ = std::move(text);
        show();
    }
    // The latest call of --alert's heard ("heard W1AW at ..."); empty for none.
    void set_alert(std::string text) {
        std::lock_guard lock(mutex_);
        alert_ = std::move(text);
        show();
    }
    // A note after them ("input too weak to paint: ..."); empty for none.
    void set_note(std::string text) {
        std::lock_guard lock(mutex_);
        note_ = std::move(text);
        show();
    }
    // The web server's word (the fail-safe's); empty for none.
    void set_web_note(std::string text) {
        std::lock_guard lock(mutex_);
        web_note_ = std::move(text);
        show();
    }
    // The latest line the reader read; empty for none.
    void set_read(const std::string& text) {
        // Its end, where the newest characters are, as much as a title takes.
        constexpr size_t kMost = 40;
        const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
        std::string shown = first == std::string::npos ? "" : text.substr(first, last - first + 1);
        if (shown.size() > kMost) shown = "..." + shown.substr(shown.size() - kMost);
        std::lock_guard lock(mutex_);
        read_ = shown.empty() ? "" : "read: " + shown;
        show();
    }
    void set_tone(double hz) {
        char text[32];
        std::snprintf(text, sizeof text, "tone %.1f Hz", hz);
        std::lock_guard lock(mutex_);
        tone_ = text;
        show();
    }

private:
    void show() {
        std::string text;
        for (const std::string* part : {&rig_, &tone_, &read_, &alert_, &note_, &web_note_})
            if (!part->empty()) text += (text.empty() ? "" : " - ") + *part;
        title_.set(text);
    }
    TitleSuffix& title_;
    std::mutex mutex_;
    std::string rig_, tone_, read_, alert_, note_, web_note_;
};

// What becomes of the calls heard in the reader's lines.
CallsHeardSettings calls_heard_settings(const HostOptions& options) {
    CallsHeardSettings s;
    s.calls_file = options.calls_file;
    s.alert_calls = options.alert_calls;
    s.dial_hz = options.dial_hz;
    if (options.report) {
        ReportSettings r;
        r.receiver = {options.receiver_call, options.locator, software_name()};
        r.collector_host = options.report_host;
        r.collector_port = options.report_port;
        s.report = r;
    }
    return s;
}

// The PC as the options make it: its card, and when it is switched off.
pc::MachineConfig machine_config(const HostOptions& options) {
    pc::MachineConfig config;
    config.sound_card = !options.no_card;
    config.card = options.card;
    if (options.max_seconds > 0) config.power_off_at = pc::seconds(options.max_seconds);
    return config;
}

// The rig and its push-to-talk, when there is a rig or a line to key; else
// null (the transmitter keys itself by voice). The rig's status goes to the
// window's title.
std::unique_ptr<PushToTalk> open_rig(const HostOptions& options, StationTitle& station_title, std::ostream& err) {
    const std::optional<PttMethod> ptt_method = ptt_method_named(options.ptt);
    if (options.rig_model == 0 && ptt_method == PttMethod::vox) return nullptr;
    RigSettings rig;
    rig.model = options.rig_model;
    if (rig.model > 0 && !rig_model_known(rig.model))
        throw HostError("--rig " + std::to_string(rig.model) + ": hamlib knows no such model (--list-rigs lists them)");
    rig.port = options.rig_port;
    rig.speed = options.rig_speed;
    rig.ptt = ptt_method.value_or(PttMethod::vox);
    rig.ptt_port = options.ptt_port;
    PttTiming timing;
    timing.lead = std::chrono::milliseconds(options.ptt_lead_ms);
    timing.tail = std::chrono::milliseconds(options.ptt_tail_ms);
    timing.timeout = std::chrono::seconds(options.tx_timeout_s);
    auto ptt = std::make_unique<PushToTalk>(rig, timing, err);
    ptt->on_status([&station_title](const RigStatus& s) { station_title.set_rig(s.title()); });
    return ptt;
}

// The station's jacks and the clock they pace into the machine's config, and
// the card's direction to the push-to-talk.
void plug_in(pc::MachineConfig& config, StationJacks& jacks, PushToTalk* ptt, const HostOptions& options) {
    // The monitor's rig gives the tape its dial and nothing else: the card's
    // direction never reaches its push-to-talk.
    if (ptt && !options.monitor) {
        config.publication->on_card = [ptt](const pc::CardState& s) { ptt->card_changed(s); };
        if (TransmitGate* gate = ptt->gate(); gate && jacks.audio.playback) jacks.audio.playback->set_gate(gate);
    }
    config.input = jacks.input;
    config.output = jacks.output;
    config.tap = jacks.audio.tap;
    const bool headless = options.headless || options.realtime;
    if (jacks.audio.clock)
        config.clock = std::move(jacks.audio.clock);
    else if (headless && !options.realtime)
        config.clock = std::make_unique<pc::SimulatedClock>();
    else
        config.clock = std::make_unique<pc::RealTimeClock>();
}

// The rig's status goes to the window's title and to the tape's margin,
// from the status as it stands: the rig's first report may have come
// before the tape was there, and the dial is only told again when it moves.
void show_rig_on_tape(PushToTalk& ptt, Tape& tape, StationTitle& station_title) {
    ptt.on_status([&station_title, dial = tape.dial()](const RigStatus& status) {
        station_title.set_rig(status.title());
        dial->store(status.attached && status.dial_hz > 0 ? std::llround(status.dial_hz) : -1);
    });
}

// The window's station strip: the waterfall of the radio's audio, which
// tunes the jacks, over the tape; and the tone in the window's title.
struct StationStrip {
    std::optional<Waterfall> waterfall;
    std::optional<WaterfallStrip> waterfall_strip;
};

// A click on the waterfall retunes the tape's margin too.
void set_up_strip(StationStrip& strip, WindowStation& window_station, TuningControl& tuning, TapeStrip& tape_strip,
                  Tape& tape, StationJacks& jacks, StationTitle& station_title, const HostOptions& options) {
    tuning.on_change = [&station_title, tone = tape.tone()](double hz) {
        station_title.set_tone(hz);
        tone->store(hz);
    };
    station_title.set_tone(options.tone_hz);
    if (!options.no_waterfall && jacks.tuned_input) {
        strip.waterfall.emplace(WaterfallStrip::kWidth, WaterfallStrip::kLines);
        strip.waterfall_strip.emplace(*strip.waterfall, tuning);
        strip.waterfall_strip->watch_painting(&tape, [&station_title](bool weak) {
            station_title.set_note(weak ? kTooWeakToPaint : "");
        });
        jacks.tuned_input->show_on(&*strip.waterfall);
        window_station.strip.push_back(&*strip.waterfall_strip);
    }
    window_station.strip.push_back(&tape_strip);
    window_station.save_tape = [&tape_strip](const std::string& path) { tape_strip.save(path); };
}

// The program on the PC, in the window or headless, to the status it ends
// with.
int run_program(pc::Machine& machine, const HostOptions& options, void (*program)(),
                const WindowStation& window_station, std::ostream& err) {
    const bool headless = options.headless || options.realtime;
    int status = 0;
    try {
        // Served, a headless run waits for the operator's keys: it ends
        // only as the program or the PC is switched off.
        if (headless && options.web.serve)
            program();
        else if (headless)
            run_headless(machine, program);
        else
            status = run_window(machine, window_settings(options), program, window_station);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    } catch (const pc::PowerOff& e) {
        err << "zavuziza: " << e.reason << '\n';
        status = e.status;
    }
    return status;
}

// Where the page is. The token is part of the address only when it was
// just made: afterwards it stays in its file, which only the owner reads.
void say_where_served(const WebServer& web, const ServeToken& token, const WebSettings& settings, std::ostream& out) {
    if (token.made)
        out << "zavuziza: the station is served at " << web.url() << "?token=" << token.text
            << " (open this address to operate it; the token is kept in " << settings.token_file << ")\n";
    else
        out << "zavuziza: the station is served at " << web.url() << " (to operate it, open " << web.url()
            << "?token= followed by the token in " << settings.token_file << ")\n";
    out.flush();
}

// The program's last words are on the text screen; once the window is gone
// they would be lost.
void say_last_words(const pc::Machine& machine, std::ostream& err) {
    for (const std::string& row : text_rows(machine.vga))
        if (row.find_first_not_of(' ') != std::string::npos) err << row << '\n';
}

// The parts live here, in the order they are made, and go in reverse.
int run(const HostOptions& options, void (*program)(), std::ostream& out, std::ostream& err) {
    if (!options.decode.empty()) return run_decode(options, program, out, err);
    const bool headless = options.headless || options.realtime;
    // Everything that can be wrong with the options shows before the PC is
    // switched on.
    std::vector<ScriptItem> script = parse_script(options.monitor ? monitor_script() : options.script);
    pc::MachineConfig config = machine_config(options);

    // The station's token, made at the first start beside the call sign
    // file, before anything is switched on.
    std::optional<ServeToken> serve_token;
    if (options.web.serve) serve_token = load_or_make_token(options.web.token_file);
    if (options.web.serve && options.web.insecure)
        err << "zavuziza: serving without TLS off the loopback (--serve-insecure): anyone between the browser and "
               "the station can read the token and take the station\n";

    // The rig's frequency and mode for the window's title (made first, so
    // that it outlives the rig's thread that sets it).
    TitleSuffix title;
    StationTitle station_title(title);
    // The rig's guardian is forked before any other thread exists, and the
    // rig is open before the PC is switched on.
    std::unique_ptr<PushToTalk> ptt = open_rig(options, station_title, err);

    // Live, the monitor listens only once its capture device is there.
    if (options.monitor && options.input_wav.empty() && !options.skim_receiver_rate_hz &&
        !wait_for_capture_device(options.capture_device, err))
        return 0;
    std::optional<Display> display;
    if (!headless) display.emplace();
    config.publication = std::make_shared<pc::Publication>();
    // The calls heard in the reader's lines: made before the reader, whose
    // last lines it takes at the end; the --calls file is opened here, so
    // that one that cannot be written ends the run before the PC starts.
    std::optional<CallsHeard> calls_heard;
    if (const CallsHeardSettings settings = calls_heard_settings(options); CallsHeard::wanted(settings)) {
        std::function<void(const std::string&)> show_alert;
        if (!headless) show_alert = [&station_title](const std::string& said) { station_title.set_alert(said); };
        calls_heard.emplace(settings, err, std::move(show_alert));
    }
    // The page shows what the reader reads, and the tape's latest lines with
    // their text (kept until the reader is gone).
    ReadText read_text;
    TapeScrollBack web_tape;
    // The reader's files; it starts listening further on.
    Reading reading(options);
    if (options.web.serve)
        reading.sinks.push_back([&read_text, &web_tape](const ReadLine& line) {
            read_text.add(line.text);
            web_tape.read(line);
        });
    if (calls_heard) reading.sinks.push_back(calls_heard->sink());
    // The window shows each line's text under it in the strip, and the
    // latest in the title.
    std::optional<TapeStrip> tape_strip;
    if (!headless)
        reading.sinks.push_back([&tape_strip, &station_title](const ReadLine& line) {
            if (tape_strip) tape_strip->read(line);
            station_title.set_read(line.text);
        });
    // The skimmer hears the radio's audio as the card takes it, and puts
    // what its receivers read into --text with what the station's own
    // reader reads, in time order.
    std::optional<Skimmer> skimmer;
    if (options.skim) {
        SkimSettings settings = skim_settings(options, err);
        if (reading.text_file) settings.text = [f = &*reading.text_file](const ReadLine& line) { f->line(line); };
        // The calls heard take each receiver's lines as they come.
        if (calls_heard) settings.each = calls_heard->sink();
        skimmer.emplace(std::move(settings), err);
        if (reading.text_file) reading.text_via = [s = &*skimmer](const ReadLine& line) { s->heard(line); };
    }
    // A skimmer's receiver tells its skimmer each line it reads.
    if (options.skim_receiver_rate_hz)
        reading.sinks.push_back([&out](const ReadLine& line) { out << "read " << read_line_text(line) << '\n' << std::flush; });
    AudioListener hear;
    if (skimmer) hear = [s = &*skimmer](int rate_hz, const float* samples, size_t n) { s->feed(rate_hz, samples, n); };
    StationJacks jacks = open_station_jacks(options, config.publication, std::move(hear));
    // The push-to-talk looks at the playback device's queue from its own
    // thread: it goes (releasing the transmitter) before the devices do.
    struct ReleaseBeforeDevices {
        std::unique_ptr<PushToTalk>& ptt;
        ~ReleaseBeforeDevices() { ptt.reset(); }
    } release_before_devices{ptt};
    // The reader listens on the card's input jack, changing nothing the
    // card takes.
    reading.start();
    if (reading.reader && jacks.input) jacks.input = std::make_shared<ReaderJack>(jacks.input, reading.reader);
    plug_in(config, jacks, ptt.get(), options);

    // In the window a tape is always kept, for the strip's view, written to
    // disk only when asked; the reader reads by its lines.
    std::optional<TapeSettings> tape;
    std::optional<CallSignFile> call_sign;
    if (wants_tape(options) || !headless || reading.reader || options.web.serve) {
        call_sign = read_call_sign_file(err);
        tape = tape_settings(options, call_sign->word(), jacks.hears_capture_device, err);
    }
    if (!headless) tape_strip.emplace(tape->info);
    if (tape)
        tape->on_line = [strip = tape_strip ? &*tape_strip : nullptr, reader = reading.reader.get(),
                         web = options.web.serve ? &web_tape : nullptr](const TapeLine& line) {
            if (strip) strip->line(line);
            if (web) web->line(line);
            if (reader) reader->line(line);
        };

    pc::Machine machine(std::move(config));
    dos::Boot boot;
    // The script plays in the window too; it only needs the checkpoints.
    ScriptPlayer player(std::move(script), machine.now());
    machine.add_hook(&player);
    if (jacks.audio.playback_rest) machine.add_hook(jacks.audio.playback_rest.get());
    std::optional<TapeRecorder> recorder;
    if (tape) recorder.emplace(machine, std::move(*tape));
    if (reading.reader) {
        pc::Publication& p = machine.publication();
        p.on_card = [previous = p.on_card, reader = reading.reader.get()](const pc::CardState& state) {
            if (previous) previous(state);
            reader->card(state);
        };
    }
    if (tape_strip) tape_strip->show_painting(&recorder->tape());
    if (recorder && ptt) show_rig_on_tape(*ptt, recorder->tape(), station_title);
    std::optional<MonitorStation> station;
    if (options.monitor && options.skim_receiver_rate_hz)
        station.emplace(machine, recorder->tape(), jacks.audio.pace, /*from_file=*/true,
                        "skimmer: the receiver at " + fixed_point(options.tone_hz, 1) +
                            " Hz has received its signal; its tape is finished");
    else if (options.monitor)
        station.emplace(machine, recorder->tape(), jacks.audio.pace, /*from_file=*/!options.input_wav.empty());

    TuningControl tuning(options.tone_hz, jacks.tuned_input, jacks.tuned_output);
    // A skimmer's receiver is tuned by its skimmer as its signal drifts.
    std::optional<SkimTones> skim_tones;
    if (options.skim_receiver_rate_hz) {
        tuning.on_change = [tone = recorder->tape().tone(), band = jacks.skimmed_band](double hz) {
            tone->store(hz);
            if (band) band->set_tone(hz);
        };
        const int fd = ::dup(3);
        if (fd >= 0) skim_tones.emplace(fd, tuning);
    }
    StationStrip strip;
    WindowStation window_station{{}, &title, {}};
    if (!headless) set_up_strip(strip, window_station, tuning, *tape_strip, recorder->tape(), jacks, station_title, options);
    // Served without a window, the page has the waterfall and the title's
    // tone, and tunes the jacks as the window's waterfall would.
    std::optional<Waterfall> web_waterfall;
    if (headless && options.web.serve) {
        tuning.on_change = [&station_title, tone = recorder->tape().tone()](double hz) {
            station_title.set_tone(hz);
            tone->store(hz);
        };
        station_title.set_tone(options.tone_hz);
        if (!options.no_waterfall && jacks.tuned_input) {
            web_waterfall.emplace(WaterfallStrip::kWidth, WaterfallStrip::kLines);
            jacks.tuned_input->show_on(&*web_waterfall);
        }
    }

    // The web server, listening before the PC starts; its address is said
    // once it is.
    std::optional<WebServer> web;
    if (options.web.serve) {
        WebStation web_station;
        web_station.facts = [&title] { return title.get(); };
        web_station.set_note = [&station_title](const std::string& note) { station_title.set_web_note(note); };
        if (reading.reader) web_station.read_text = &read_text;
        web_station.waterfall = strip.waterfall ? &*strip.waterfall : web_waterfall ? &*web_waterfall : nullptr;
        web_station.update_waterfall = !strip.waterfall;
        if (web_station.waterfall) web_station.tuning = &tuning;
        web_station.tape = &web_tape;
        if (recorder) web_station.painting = &recorder->tape();
        web.emplace(machine, options.web, serve_token->text, std::move(web_station));
        say_where_served(*web, *serve_token, options.web, out);
        web->start();
    }

    // Last before the PC starts: every file of the run's own is open or
    // named absolutely by now.
    std::optional<MonitorFolder> monitor_folder;
    if (options.monitor) monitor_folder.emplace(*call_sign);
    if (skimmer && strip.waterfall_strip) strip.waterfall_strip->show_marks([s = &*skimmer] { return marks_of(*s); });
    int status = run_program(machine, options, program, window_station, err);
    machine.remove_hook(&player);
    skim_tones.reset();
    station.reset();
    if (skimmer && skimmer->finish() > 0 && status == 0) status = 2;
    if (recorder)
        if (std::optional<std::string> error = recorder->finish())
            if (status == 0) status = 2;
    std::optional<std::string> text_error = reading.finish();
    if (skimmer) {
        skimmer->hand_on_text(true);
        if (reading.text_file && reading.text_file->error()) text_error = reading.text_file->error();
    }
    if (text_error && status == 0) status = 2;
    if (status == 1) say_last_words(machine, err);
    // A transmitter whose release is in doubt outweighs how the run ended.
    constexpr int kKeyingFailed = 4;
    if (ptt && !ptt->finish()) status = kKeyingFailed;
    return status;
}

}  // namespace

int power_on(int argc, char** argv, void (*program)(), std::ostream& out, std::ostream& err) {
    try {
        bool help = false;
        HostOptions options = parse_options(argc, argv, &help);
        if (help) return 0;
        if (options.list_rigs) {
            out << rig_models();
            return 0;
        }
        if (options.list_devices) {
            list_audio_devices(out);
            return 0;
        }
        return run(options, program, out, err);
    } catch (const HostError& e) {
        err << "zavuziza: " << e.what() << '\n';
        return 2;
    } catch (const TapeError& e) {  // a tape that another run holds
        err << "zavuziza: " << e.what() << '\n';
        return 2;
    }
}

}  // namespace host

int power_on(int argc, char** argv, void (*program)()) {
    return host::power_on(argc, argv, program, std::cout, std::cerr);
}
