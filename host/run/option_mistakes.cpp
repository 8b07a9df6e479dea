#include "host/run/option_mistakes.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "host/edit_distance.h"

namespace host {

namespace {

// The long names of the options, "--help", "--headless"...: a guess among
// the short ones (-h) would be a guess at a letter.
std::vector<std::string> long_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options({}))
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

// The option a misspelling most likely meant: one that begins with what
// was typed (a name cut short), else the nearest within a few edits; ""
// when none is near enough to be a guess worth making.
std::string closest_option(const CLI::App& app, const std::string& typed) {
    std::string best;
    size_t best_distance = std::max<size_t>(2, typed.size() / 4) + 1;
    if (typed.size() <= 2) return best;
    for (const std::string& name : long_names(app)) {
        if (typed.size() >= 4 && name.rfind(typed, 0) == 0) return name;
        const size_t d = edit_distance(typed, name);
        if (d < best_distance) best = name, best_distance = d;
    }
    return best;
}

// The option's name and its value's form, as the help shows them:
// "--input FILE.wav".
std::string with_value(const CLI::Option& option) {
    std::string name = option.get_name(false, true);
    name = name.substr(0, name.find(','));
    std::string value = option.get_option_text();
    return value.empty() ? name : name + " " + value.substr(0, value.find('|'));
}

constexpr std::string_view kNoConversion = "Could not convert: ";

}  // namespace

std::string stray_argument(const CLI::App& app, const std::string& argument) {
    if (argument.size() > 1 && argument[0] == '-') {
        const std::string typed = argument.substr(0, argument.find('='));
        const std::string meant = closest_option(app, typed);
        if (!meant.empty()) return typed + ": no such option; did you mean " + meant + "?";
        return typed + ": no such option (zavuziza --help lists them)";
    }
    const bool recording = argument.size() > 4 && argument.compare(argument.size() - 4, 4, ".wav") == 0;
    if (recording)
        return argument + ": a file with no option before it; --input " + argument + " plays it, --decode " + argument +
               " turns it into a tape";
    return argument + ": no option before it takes a value (zavuziza --help lists the options)";
}

std::optional<std::string> single_dash_word(const CLI::App& app, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") return std::nullopt;
        if (word.size() < 3 || word[0] != '-' || !std::isalpha(static_cast<unsigned char>(word[1]))) continue;
        // The value of the option before it ("--script -abc") is the user's.
        const std::string before = argv[i - 1];
        const CLI::Option* option = i > 1 && before.find('=') == std::string::npos
                                        ? app.get_option_no_throw(before)
                                        : nullptr;
        if (option && option->get_items_expected_max() > 0) continue;
        return stray_argument(app, std::string(word));
    }
    return std::nullopt;
}

std::string parse_mistake(const CLI::App& app, const CLI::ParseError& error) {
    // A missing value: CLI11 says "--input: 1 required TEXT missing".
    const std::string what = error.what();
    if (error.get_name() == "ArgumentMismatch") {
        const std::string name = what.substr(0, what.find(':'));
        if (const CLI::Option* option = app.get_option_no_throw(name))
            return name + " needs a value: " + with_value(*option);
    }
    // A value given to a flag: "Could not convert: --headless = maybe".
    if (error.get_name() == "ConversionError" && what.rfind(kNoConversion, 0) == 0) {
        const std::string name = what.substr(kNoConversion.size(), what.find(" = ") - kNoConversion.size());
        if (const CLI::Option* option = app.get_option_no_throw(name); option && option->get_items_expected_max() == 0)
            return name + " takes no value: it is on when given, off when left out";
    }
    std::string line = what;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace host
