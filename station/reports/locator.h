#pragma once
// The receiver's place as a Maidenhead locator: two letters A..R (the
// field), two digits (the square), and optionally two letters A..X (the
// subsquare) and two digits more.
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The locator in its usual spelling (field upper case, subsquare lower
// case: "FN31pr"), or nothing when `text` is not one of 4, 6 or 8
// characters of that form.
std::optional<std::string> maidenhead_locator(std::string_view text);

}  // namespace host
