#pragma once
// The manual page zavuziza(1), in troff with the man macros: the options
// from their declaration, the script's syntax and the exit statuses from the
// tables that --help prints, and the rest of the page written here.
#include <string>
#include <vector>

#include "tools/option_list.h"

namespace doc {

struct ManPageInfo {
    std::string version;  // of the terminal, in the page's footer
    std::string date;     // YYYY-MM-DD
};

std::string man_page(const std::vector<DocumentedOption>& options, const ManPageInfo& info);

// Text as troff prints it: backslashes and minus signs escaped, and a line
// that would begin with a control character guarded.
std::string troff_text(const std::string& text);

}  // namespace doc
