/*
 * Turns the options declared on a CLI11 app into plain records for the documentation, and tells
 * from a value form's text whether it means a file or folder.
 */
#include "tools/option_list.h"

#include <CLI/CLI.hpp>

namespace doc {

std::vector<DocumentedOption> documented_options(const CLI::App& app) {
    std::vector<DocumentedOption> list;
    for (const CLI::Option* option : app.get_options()) {
        DocumentedOption d;
        for (const std::string& name : option->get_snames()) d.names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) d.names.push_back("--" + name);
        // The help shows the option's own value text, else CLI11's type name.
        std::string value = option->get_option_text();
        if (value.empty() && option->get_type_size() != 0) value = option->get_type_name();
        // "TEXT|@FILE" is two ways of giving the value.
        for (size_t start = 0; !value.empty() && start <= value.size();) {
            size_t bar = value.find('|', start);
            if (bar == std::string::npos) bar = value.size();
            d.values.push_back(value.substr(start, bar - start));
            start = bar + 1;
        }
        d.description = option->get_description();
        list.push_back(std::move(d));
    }
    return list;
}

// The match is by substring and case, so "@FILE" and "FILE.wav" count but "file" doesn't.
bool names_a_file(const std::string& value) {
    return value.find("FILE") != std::string::npos || value.find("DIR") != std::string::npos;
}

}  // namespace doc
