#include "tools/readme_table.h"

namespace doc {

const char* const kTableMarker =
    "<!-- Made by build/zavuziza-doc from the options' declaration: after changing an option, run "
    "build/zavuziza-doc --update-readme README.md -->";

namespace {

// Characters that Markdown would read as markup or as a cell's end.
std::string markdown_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|' || c == '\\' || c == '<' || c == '*' || c == '_' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

// Inside a code span of a table only a bar needs its backslash.
std::string code_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string forms(const DocumentedOption& option) {
    std::string cell;
    for (const std::string& name : option.names) {
        std::vector<std::string> values = option.values;
        if (values.empty()) values.push_back("");
        for (const std::string& value : values) {
            if (!cell.empty()) cell += ", ";
            cell += "`" + code_text(name + (value.empty() ? "" : " " + value)) + "`";
        }
    }
    return cell;
}

}  // namespace

std::string readme_table(const std::vector<DocumentedOption>& options) {
    std::string table = "| Option | Meaning |\n|---|---|\n";
    for (const DocumentedOption& option : options)
        table += "| " + forms(option) + " | " + markdown_text(option.description) + " |\n";
    return table;
}

std::optional<std::string> with_table(const std::string& readme, const std::string& table) {
    std::string marker = std::string(kTableMarker) + "\n";
    size_t at = readme.find(marker);
    if (at == std::string::npos) return std::nullopt;
    size_t start = at + marker.size(), end = start;
    // The table is the run of lines that start with a bar.
    while (end < readme.size() && readme[end] == '|') {
        size_t newline = readme.find('\n', end);
        end = newline == std::string::npos ? readme.size() : newline + 1;
    }
    return readme.substr(0, start) + table + readme.substr(end);
}

}  // namespace doc
