#pragma once
// The page the station is operated from, built into the executable: its
// HTML, style sheet and script. Nothing of it is read from the disk, and it
// fetches nothing from elsewhere.
#include <string_view>

namespace host {

extern const std::string_view kPageHtml;
extern const std::string_view kPageCss;
extern const std::string_view kPageScript;

}  // namespace host
