#include "tools/man_page.h"

#include "host/run/usage.h"

namespace doc {

std::string troff_text(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

namespace {

std::string bold(const std::string& text) { return "\\fB" + troff_text(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + troff_text(text) + "\\fR"; }

// "--script TEXT, --script @FILE": the name in bold, the value in italics.
std::string forms(const DocumentedOption& option, const std::vector<std::string>& values) {
    std::string line;
    for (const std::string& name : option.names) {
        std::vector<std::string> shown = values;
        if (shown.empty()) shown.push_back("");
        for (const std::string& value : shown) {
            if (!line.empty()) line += ", ";
            line += bold(name) + (value.empty() ? "" : " " + italic(value));
        }
    }
    return line;
}

std::string tagged(const std::string& tag, const std::string& text) {
    return ".TP\n" + tag + "\n" + troff_text(text) + "\n";
}

std::string section(const std::string& name) { return ".SH " + name + "\n"; }

// Paragraphs of plain text, one sentence a line as troff likes them.
std::string paragraphs(std::initializer_list<const char*> texts) {
    std::string out;
    bool first = true;
    for (const char* text : texts) {
        if (!first) out += ".PP\n";
        out += troff_text(text) + "\n";
        first = false;
    }
    return out;
}

std::string example(const std::string& what, const std::string& command) {
    return ".PP\n" + troff_text(what) + "\n.PP\n.RS 4\n.nf\n" + troff_text(command) + "\n.fi\n.RE\n";
}

}  // namespace

std::string man_page(const std::vector<DocumentedOption>& options, const ManPageInfo& info) {
    std::string page = ".TH ZAVUZIZA 1 \"" + info.date + "\" \"zavuziza " + info.version + "\" \"User Commands\"\n";
    // No hyphenation: an option split at its hyphen would read as two.
    page += ".nh\n";

    page += section("NAME") + "zavuziza \\- Feld Hellschreiber terminal for amateur radio\n";
    page += section("SYNOPSIS") + ".B zavuziza\n[\\fIOPTION\\fR]...\n";

    page += section("DESCRIPTION");
    page += paragraphs({
        "zavuziza receives and sends Feld Hellschreiber (Hell), the facsimile-like text mode of amateur radio.\n"
        "The receiver's audio goes into the computer's capture device; received text is painted column by column, "
        "in two copies so that slanted or split characters still read whole.\n"
        "Typed text goes out as Hell tone on the playback device, to the transmitter.",
        "It is a DOS program that drives its sound card, DMA and interrupt controllers and VGA screen itself, "
        "running on a stand-in PC whose chips are software models and whose jacks and screen are the computer's "
        "sound devices and a window.\n"
        "The options set up that PC and the station around it (the rig, the jacks); the program itself reads "
        "none.",
        "At the first start in a directory it asks for the operator's call sign.\n"
        "Then its menu offers 1, the scope display of the input; 2, the Hellschreiber receive screen, where Space "
        "opens the transmit screen (typed text is sent, F5 sends the call sign in Morse, Esc returns); and 3, the "
        "end of the program, which puts the card's mixer back as it was found.",
    });

    page += section("OPTIONS");
    for (const DocumentedOption& option : options) page += tagged(forms(option, option.values), option.description);

    page += section("SCRIPT");
    page += troff_text("A script (--script) is read left to right: " + std::string(host::kScriptIntro)) + "\n";
    for (const host::UsageItem& item : host::script_syntax()) {
        std::string term(item.term);
        page += tagged(term.front() == '<' ? bold(term) : italic(term), std::string(item.meaning));
    }
    page += ".PP\n" +
            troff_text("Items happen in order, each at its time: after a wait, S seconds after the item before it; "
                       "otherwise at once (a key waits until the keyboard buffer has room).\n"
                       "When the script is used up the keyboard is silent.") +
            "\n";

    page += section("EXIT STATUS");
    for (const host::UsageItem& item : host::exit_statuses())
        page += tagged(bold(std::string(item.term)), std::string(item.meaning));

    page += section("ENVIRONMENT");
    page += tagged(bold("BLASTER"),
                   "The sound card's jumpers when --card is not given, in the same form, as \"A220 I5 D1 H5 T6\".");
    page += tagged(bold("DISPLAY") + ", " + bold("WAYLAND_DISPLAY"),
                   "The display the window opens on; without one the terminal says so and ends with status 2: "
                   "use --headless.");
    page += tagged(bold("SDL_AUDIO_INCLUDE_MONITORS"),
                   "Set to 1, the monitor sources of the sound server are listed and can be chosen as capture "
                   "devices.");

    page += section("FILES");
    page += tagged(bold("CALLSIGN.TXT"),
                   "The operator's call sign, in the current directory, asked for when it is missing.\n"
                   "It is replaced whole, so it is never left half written.");
    page += tagged(bold("zavuziza-DATE-TIME.png"),
                   "A screenshot of the window, saved in the current directory by PrintScreen or F12.");
    for (const DocumentedOption& option : options) {
        std::vector<std::string> files;
        for (const std::string& value : option.values)
            if (names_a_file(value)) files.push_back(value);
        if (!files.empty()) page += tagged(forms(option, files), option.description);
    }

    page += section("EXAMPLES");
    page += example("Receive a recording and save the receive screen after 20 seconds, in a directory where the "
                    "call sign is already kept:",
                    "zavuziza --headless --input hell.wav \\\n"
                    "  --script '2<Enter><wait 20><shot receive.png><Esc>3<Enter>'");
    page += example("Send a text into a WAV file, in a fresh directory, where the call sign comes first:",
                    "zavuziza --headless --output cq.wav \\\n"
                    "  --script 'AB1CD<Enter>2<Enter><wait 1><Space><wait 1>cq cq de ab1cd<wait 12><Esc>"
                    "<wait 2><Esc>3<Enter>'");
    page += example("Run in a window twice the size of the PC's screen, with the card's jumpers of another PC:",
                    "BLASTER='A240 I7 D3 H7 T6' zavuziza --scale 2");
    page += example("Key the transmitter and read its frequency through rigctld on this computer:",
                    "zavuziza --rig 2 --rig-port localhost:4532");
    // The rig options speak of hamlib's network daemon.
    page += section("SEE ALSO") + ".BR rigctld (1),\n.BR rigctl (1)\n";
    return page;
}

}  // namespace doc
