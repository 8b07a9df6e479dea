#pragma once
// What the executable's help says beyond its options: the script's syntax
// and the exit statuses. The manual page is written from the same tables.
#include <span>
#include <string>
#include <string_view>

namespace host {

struct UsageItem {
    std::string_view term;     // what is typed, or an exit status
    std::string_view meaning;  // one sentence, no line breaks
};

// How a script begins: what plain characters do.
extern const std::string_view kScriptIntro;

// The script's items in angle brackets, as the script reader takes them.
std::span<const UsageItem> script_syntax();

// Every status the executable ends with.
std::span<const UsageItem> exit_statuses();

// The text that --help prints after the options.
std::string help_footer();

}  // namespace host
