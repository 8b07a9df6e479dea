#pragma once
// README's option table, made from the options' declaration, and the place
// in README.md where it stands.
#include <optional>
#include <string>
#include <vector>

#include "tools/option_list.h"

namespace doc {

// The line in README.md that the table follows.
extern const char* const kTableMarker;

// The Markdown table: a header, a rule and one row an option.
std::string readme_table(const std::vector<DocumentedOption>& options);

// `readme` with the table after the marker replaced by `table`; nothing when
// README has no marker.
std::optional<std::string> with_table(const std::string& readme, const std::string& table);

}  // namespace doc
