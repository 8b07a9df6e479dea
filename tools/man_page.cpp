/*
 * Builds the manual page as one troff string, section by section in the order printed. Text from
 * the README arrives as finished troff and is appended untouched, while plain text from the option
 * list, the usage tables and the literals here passes through troff_text once. The small helpers
 * wrap that text in fonts, tagged paragraphs and section headings.
 */
#include "tools/man_page.h"

#include "host/run/usage.h"

namespace doc {

// Works on raw text only: a second pass would escape the backslashes of the first. For example
// "-a", a newline and ".b" become "\-a", a newline and "\&.b", where \& prints nothing but keeps
// the dot from starting a request.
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

// \fR sets roman rather than the font before, so these two don't nest.
std::string bold(const std::string& text) { return "\\fB" + troff_text(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + troff_text(text) + "\\fR"; }

// "--script TEXT, --script @FILE": the name in bold, the value in italics.
std::string forms(const DocumentedOption& option, const std::vector<std::string>& values) {
    std::string line;
    for (const std::string& name : option.names) {
        std::vector<std::string> shown = values;
        // A flag has no forms; one empty value lets the inner loop run once and show the bare
        // name.
        if (shown.empty()) shown.push_back("");
        for (const std::string& value : shown) {
            if (!line.empty()) line += ", ";
            line += bold(name) + (value.empty() ? "" : " " + italic(value));
        }
    }
    return line;
}

// .TP takes the next line as the tag and indents what follows. The tag must be a single line of
// finished troff, while the text is raw and escaped here.
std::string tagged(const std::string& tag, const std::string& text) {
    return ".TP\n" + tag + "\n" + troff_text(text) + "\n";
}

std::string section(const std::string& name) { return ".SH " + name + "\n"; }

}  // namespace

std::string option_entries(const std::vector<DocumentedOption>& options) {
    std::string entries;
    for (const DocumentedOption& option : options) entries += tagged(forms(option, option.values), option.description);
    return entries;
}

std::string man_page(const ReadmeManual& readme, const ManPageInfo& info) {
    std::string page = ".TH ZAVUZIZA 1 \"" + info.date + "\" \"zavuziza " + info.version + "\" \"User Commands\"\n";
    // No hyphenation: an option split at its hyphen would read as two.
    page += ".nh\n";

    page += section("NAME") + "zavuziza \\- Feld Hellschreiber terminal for amateur radio\n";
    page += section("SYNOPSIS") + ".B zavuziza\n[\\fIOPTION\\fR]...\n";
    // The description belongs directly under this heading; README's own sections bring their .SH
    // lines with them.
    page += section("DESCRIPTION") + readme.description;
    // README's reference, its options section with the options' entries.
    page += readme.sections;

    page += section("SCRIPT");
    page += troff_text("A script (--script) is read left to right: " + std::string(host::kScriptIntro)) + "\n";
    for (const host::UsageItem& item : host::script_syntax()) {
        std::string term(item.term);
        // A term that starts with '<' is set in bold, others in italics. front() needs a term that
        // isn't empty.
        page += tagged(term.front() == '<' ? bold(term) : italic(term), std::string(item.meaning));
    }
    // .PP ends the last tagged paragraph, so this text returns to the section's margin instead of
    // joining the last item.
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
    // Both names share one tag, so each is set in bold by itself and the comma stays roman.
    page += tagged(bold("DISPLAY") + ", " + bold("WAYLAND_DISPLAY"),
                   "The display the window opens on; without one the terminal says so and ends with status 2: "
                   "use --headless.");

    // The files the terminal writes without being named one by an option.
    page += section("FILES");
    page += tagged(bold("CALLSIGN.TXT"),
                   "The operator's call sign, in the current directory, asked for when it is missing.\n"
                   "It is replaced whole, so it is never left half written.");
    page += tagged(bold("zavuziza-DATE-TIME.png"),
                   "A screenshot of the window, saved in the current directory by PrintScreen or F12.");
    page += tagged(bold("zavuziza-DATE-TIME-tape.png"),
                   "The window's tape lines, saved in the current directory by Shift+PrintScreen.");
    page += tagged(bold("DIR/zavuziza-YYYYMMDD-HH.png"), "The tape of one UTC hour, with --tape-dir DIR.");

    // The rig options speak of hamlib's network daemon.
    page += section("SEE ALSO") + ".BR rigctld (1),\n.BR rigctl (1)\n";
    return page;
}

}  // namespace doc
