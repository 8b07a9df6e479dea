#include "platform/host/power_on.h"

#include <iostream>
#include <optional>

#include "platform/host/audio.h"
#include "platform/host/options.h"
#include "platform/host/playback_jack.h"
#include "platform/host/push_to_talk.h"
#include "platform/host/screenshot.h"
#include "platform/host/script.h"
#include "platform/host/window.h"
#include "platform/pc/machine.h"
#include "platform/power.h"

namespace host {

namespace {

int run(const HostOptions& options, void (*program)(), std::ostream& err) {
    const bool headless = options.headless || options.realtime;
    // Everything that can be wrong with the options shows before the PC is
    // switched on.
    std::vector<ScriptItem> script = parse_script(options.script);
    pc::MachineConfig config;
    config.sound_card = !options.no_card;
    config.card = options.card;
    if (options.max_seconds > 0) config.power_off_at = pc::seconds(options.max_seconds);

    // The rig's frequency and mode for the window's title (made first, so
    // that it outlives the rig's thread that sets it).
    TitleSuffix title;
    // The rig's guardian is forked before any other thread exists, and the
    // rig is open before the PC is switched on.
    std::unique_ptr<PushToTalk> ptt;
    if (options.rig_model > 0 || options.ptt != "vox") {
        RigSettings rig;
        rig.model = options.rig_model;
        if (rig.model > 0 && !rig_model_known(rig.model))
            throw HostError("--rig " + std::to_string(rig.model) + ": hamlib knows no such model (--list-rigs lists them)");
        rig.port = options.rig_port;
        rig.speed = options.rig_speed;
        rig.ptt = options.ptt == "cat"   ? PttMethod::cat
                  : options.ptt == "rts" ? PttMethod::rts
                  : options.ptt == "dtr" ? PttMethod::dtr
                  : options.ptt == "cm108" ? PttMethod::cm108
                                         : PttMethod::vox;
        rig.ptt_port = options.ptt_port;
        PttTiming timing;
        timing.lead = std::chrono::milliseconds(options.ptt_lead_ms);
        timing.tail = std::chrono::milliseconds(options.ptt_tail_ms);
        timing.timeout = std::chrono::seconds(options.tx_timeout_s);
        ptt = std::make_unique<PushToTalk>(rig, timing, err);
        ptt->on_status([&title](const RigStatus& s) { title.set(s.title()); });
        title.set(ptt->status().title());
    }

    std::optional<Display> display;
    if (!headless) display.emplace();
    // Headless, the devices are used only when named (and only in real
    // time, which the options make sure of).
    const bool devices =
        !headless || !options.capture_device.empty() || !options.playback_device.empty();
    config.publication = std::make_shared<pc::Publication>();
    AudioSetup audio = open_audio(options, devices, config.publication);
    if (ptt) {
        config.publication->on_card = [p = ptt.get()](const pc::CardState& s) { p->card_changed(s); };
        if (TransmitGate* gate = ptt->gate(); gate && audio.playback) audio.playback->set_gate(gate);
    }
    config.input = audio.input;
    config.output = audio.output;
    config.tap = audio.tap;
    if (audio.clock)
        config.clock = std::move(audio.clock);
    else if (headless && !options.realtime)
        config.clock = std::make_unique<pc::SimulatedClock>();
    else
        config.clock = std::make_unique<pc::RealTimeClock>();

    pc::Machine machine(std::move(config));
    if (headless) machine.set_keys_only_from_hooks();
    dos::Boot boot;
    // The script plays in the window too; it only needs the checkpoints.
    ScriptPlayer player(std::move(script), machine.now());
    machine.add_hook(&player);

    int status = 0;
    try {
        if (headless)
            program();
        else
            status = run_window(machine, options, program, WindowStation{{}, &title});
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    } catch (const pc::PowerOff& e) {
        err << "zavuziza: " << e.reason << '\n';
        status = e.status;
    }
    machine.remove_hook(&player);

    // The program's last words are on the text screen; once the window is
    // gone they would be lost.
    if (status == 1)
        for (const std::string& row : text_rows(machine.vga))
            if (row.find_first_not_of(' ') != std::string::npos) err << row << '\n';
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
        return run(options, program, err);
    } catch (const HostError& e) {
        err << "zavuziza: " << e.what() << '\n';
        return 2;
    }
}

}  // namespace host

int power_on(int argc, char** argv, void (*program)()) {
    return host::power_on(argc, argv, program, std::cout, std::cerr);
}
