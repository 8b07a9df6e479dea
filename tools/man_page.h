#pragma once
// The manual page zavuziza(1), in troff with the man macros: its description
// and reference sections from README.md (readme_manual.h), the options from
// their declaration, the script's syntax and the exit statuses from the
// tables that --help prints, and the environment and files written here.
#include <string>
#include <vector>

#include "tools/option_list.h"
#include "tools/readme_manual.h"

namespace doc {

struct ManPageInfo {
    std::string version;  // of the terminal, in the page's footer
    std::string date;     // YYYY-MM-DD
};

// The options' entries, a tagged paragraph each, as the page's OPTIONS
// section lists them where README's option table stands.
std::string option_entries(const std::vector<DocumentedOption>& options);

std::string man_page(const ReadmeManual& readme, const ManPageInfo& info);

// Text as troff prints it: backslashes and minus signs escaped, and a line
// that would begin with a control character guarded.
std::string troff_text(const std::string& text);

}  // namespace doc
