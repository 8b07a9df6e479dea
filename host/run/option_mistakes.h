#pragma once
// The mistakes that CLI11's parse finds, said as the user made them: the
// option as typed, what it takes, and for a misspelt one the option meant.
// CLI11's own words ("The following argument was not expected", "1 required
// TEXT missing") name its machinery, not the command line.
#include <optional>
#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace host {

// An argument that no option took: a misspelt or unknown option, or a
// value with no option before it.
std::string stray_argument(const CLI::App& app, const std::string& argument);

// A word of one dash and several letters, "-headless", that is no option's
// value: CLI11 would read it as short options run together ("-h" and the
// rest, so the help), where the user meant a long option. Nothing when the
// command line has none.
std::optional<std::string> single_dash_word(const CLI::App& app, int argc, const char* const* argv);

// Any other refusal of the parse, such as an option whose value is missing.
std::string parse_mistake(const CLI::App& app, const CLI::ParseError& error);

}  // namespace host
