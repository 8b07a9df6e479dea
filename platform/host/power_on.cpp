#include "platform/host/power_on.h"

#include <iostream>
#include <optional>

#include "platform/conio.h"
#include "platform/graphics.h"
#include "platform/host/audio.h"
#include "platform/host/options.h"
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
    config.card = card_config(options);
    if (options.max_seconds > 0) config.power_off_at = pc::seconds(options.max_seconds);

    std::optional<Display> display;
    if (!headless) display.emplace();
    // Headless, the devices are used only when named (and only in real
    // time, which the options make sure of).
    const bool devices =
        !headless || !options.capture_device.empty() || !options.playback_device.empty();
    config.publication = std::make_shared<pc::Publication>();
    AudioSetup audio = open_audio(options, devices, config.publication);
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
    console::reset();
    graphics::reset();
    // The script plays in the window too; it only needs the checkpoints.
    ScriptPlayer player(std::move(script), machine.now());
    machine.add_hook(&player);

    int status = 0;
    try {
        if (headless)
            program();
        else
            status = run_window(machine, options, program);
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
