/*
 * Keeps the help's words about the script and the exit statuses in two constant tables and turns
 * them into text. script_syntax() and exit_statuses() hand the tables out as they stand;
 * help_footer() joins the intro and both tables into one string, each row laid out by
 * hanging_item(). A row added to a table therefore reaches the footer and the users of the spans
 * without further code. The tables only describe the script and the statuses, so a change in how
 * either behaves needs its row changed by hand.
 */
#include "host/run/usage.h"

#include <algorithm>

namespace host {

// A const at namespace scope is private to its source file unless declared extern first, so the
// header's declaration has to be seen before this definition for other files to link to it.
const std::string_view kScriptIntro =
    "plain characters are typed as keys of a US keyboard (line breaks are ignored); in angle brackets:";

namespace {

// Columns of the help's footer, as wide as CLI11 prints the options.
constexpr size_t kHelpWidth = 100;

// Rows are printed in this order. A term must not be empty, since help_footer() looks at its first
// character.
constexpr UsageItem kScriptSyntax[] = {
    {"keys", "<Enter> <Esc> <Space> <Backspace> <Tab> <F1>..<F12> <Left> <Right> <Up> <Down> <Home> <End> "
             "<PgUp> <PgDn> <Ins> <Del>, and <lt> for the character '<'"},
    {"modifiers", "<S-F5> <C-x> <A-x> (Shift, Ctrl, Alt; they may be combined, as <C-S-x>)"},
    {"<wait S>", "the next item comes S seconds of the PC's time after the one before (at most 1000000 s; all "
                 "of a script's waits together at most 10000000 s)"},
    {"<shot F.png>", "save the screen as a 640x480 PNG"},
    {"<text F.txt>", "save the 25 rows of the text screen, trailing blanks removed"},
};

constexpr UsageItem kExitStatuses[] = {
    {"0", "the program ended by its menu's Exit Program, or the window was closed"},
    {"1", "the sound card cannot be used; the reason is also written to standard error"},
    {"2", "a bad option, or a file named by one that cannot be used (headless also a <shot>, <text> or "
          "--output that cannot be written)"},
    {"3", "the PC was switched off by --max-seconds, or headless when the script is used up and nothing more "
          "can happen: the program waits for a key, has received all of --input, or has sent all that was typed"},
    {"4", "keying failed, in place of any other status: the rig's guardian ended during the run, or the "
          "transmitter's release at the end was not confirmed; the reason is also written to standard error"},
};

// "  TERM  meaning..." with the meaning wrapped at kHelpWidth under itself.
std::string hanging_item(std::string term, std::string_view meaning, size_t term_width) {
    // At least one blank follows the term even when it is too long for its column: 20 characters
    // with a width of 15 become 21, and the meaning then wraps under its own, deeper start. The
    // status "0" with a width of 3 gives "  0  " and an indent of 5.
    term.resize(std::max(term.size() + 1, term_width), ' ');
    std::string text = "  " + term;
    const size_t indent = text.size();
    size_t column = indent;
    // Takes one word a turn, split at single blanks. An empty meaning leaves the term alone on its
    // line.
    while (!meaning.empty()) {
        size_t end = meaning.find(' ');
        std::string_view word = meaning.substr(0, end);
        // The 1 is the blank before the word: at column 95 a word of 4 letters ends at 100 and
        // stays, one of 5 goes to the next line. The first word of a line is never moved, so one
        // wider than the line overruns it rather than leaving an empty line.
        if (column > indent && column + 1 + word.size() > kHelpWidth) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        // Without the test for npos, end + 1 would wrap round to 0, the last word would be taken
        // again and the loop would not end.
        meaning = end == std::string_view::npos ? std::string_view() : meaning.substr(end + 1);
    }
    return text + "\n";
}

}  // namespace

// The span views an array of static storage, so a caller may keep it for the whole run.
std::span<const UsageItem> script_syntax() { return kScriptSyntax; }

std::span<const UsageItem> exit_statuses() { return kExitStatuses; }

std::string help_footer() {
    std::string text = "Script: " + std::string(kScriptIntro) + "\n";
    for (const UsageItem& item : kScriptSyntax) {
        std::string term(item.term);
        // A term in angle brackets is typed as it stands; the others name a group of items and get
        // a colon, so "keys" becomes "keys:" while "<wait S>" is left alone.
        if (term.front() != '<') term += ":";
        text += hanging_item(term, item.meaning, 15);
    }
    text += "Exit status:\n";
    for (const UsageItem& item : kExitStatuses) text += hanging_item(std::string(item.term), item.meaning, 3);
    return text;
}

}  // namespace host
