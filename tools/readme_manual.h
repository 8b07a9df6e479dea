#pragma once
// The parts of README.md that the manual page is made of, turned from
// Markdown into troff with the man macros: README is the one source of the
// reference (the window, the options, scripts, audio, keying, tuning, the
// tape), and the page shows it as README does.
//
// The parts lie between the lines kManualFrom and kManualTo. What comes
// before the first "## " heading in them is the page's DESCRIPTION; each
// "## " heading starts a section of the page under the same name. The
// Markdown read: paragraphs, "- " and "1. " lists, **bold**, `code` (bold on
// the page), backslash escapes, ``` blocks, tables (a row a tagged
// paragraph, the header left out) and README's option table, which is
// replaced by the options' own entries. Images and other comments are left
// out.
#include <optional>
#include <string>

namespace doc {

extern const char* const kManualFrom;
extern const char* const kManualTo;

struct ReadmeManual {
    std::string description;  // troff paragraphs, without a heading
    std::string sections;     // ".SH NAME" and its troff, section after section
};

// README's marked parts in troff, with `option_entries` where the option
// table stands; nothing when README marks no part, or a part is not closed.
std::optional<ReadmeManual> readme_manual(const std::string& readme, const std::string& option_entries);

}  // namespace doc
