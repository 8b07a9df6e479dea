#pragma once
// The executable's options as its documentation shows them, read from the
// CLI11 declaration that parses them.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace doc {

struct DocumentedOption {
    std::vector<std::string> names;   // as typed: "-h", "--help"
    std::vector<std::string> values;  // the value's forms ("TEXT", "@FILE"); none for a flag
    std::string description;
};

// In the order declared, --help first.
std::vector<DocumentedOption> documented_options(const CLI::App& app);

// Whether a value form names a file or a folder (FILE, FILE.wav, @FILE, DIR).
bool names_a_file(const std::string& value);

}  // namespace doc
