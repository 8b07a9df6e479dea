#include <unistd.h>

#include <charconv>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/entries.h"
#include "fuzz/scratch_file.h"
#include "host/run/options.h"

namespace fuzz {

namespace {

// Arguments on a command line are counted in tens; more only slows the
// fuzzer down.
constexpr size_t kMaxArguments = 64;

// The interrupt line and the type of an accepted --card are ones this PC's
// card can have: I 2, 5, 7 or 10, and T 6 when given. Each text that the
// command line gives --card is judged on a command line of its own, since
// on the fuzzed one it may be the value of another option (--script
// --card=...).
void check_card_text(const std::string& text) {
    std::vector<std::string> alone = {"zavuziza", "--card=" + text};
    std::vector<char*> argv;
    for (std::string& a : alone) argv.push_back(a.data());
    argv.push_back(nullptr);
    bool help = false;
    try {
        host::parse_options(int(alone.size()), argv.data(), &help);
    } catch (const host::HostError&) {
        return;  // refused
    }
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const char letter = char(std::toupper(static_cast<unsigned char>(token[0])));
        if (letter != 'I' && letter != 'T') continue;
        unsigned value = 0;
        const char* first = token.data() + 1;
        const char* last = token.data() + token.size();
        if (std::from_chars(first, last, value).ptr != last) broken("a --card field that is no number was accepted");
        if (letter == 'I' && value != 2 && value != 5 && value != 7 && value != 10)
            broken("a --card interrupt other than 2, 5, 7 or 10 was accepted");
        if (letter == 'T' && value != 6) broken("a --card type other than 6 was accepted");
    }
}

void check_card(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--card" && i + 1 < arguments.size()) check_card_text(arguments[i + 1]);
        if (arguments[i].rfind("--card=", 0) == 0) check_card_text(arguments[i].substr(7));
    }
}

// A --tape-dir that is not there is made at the parse: the fuzzed command
// lines run in a scratch folder of their own, removed at the end, so that
// the folders they name are made there and not in the checkout.
void enter_scratch_folder() {
    static const bool entered = [] {
        const char* tmp = std::getenv("TMPDIR");
        static std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zavuziza-fuzz-dir-XXXXXX";
        if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) broken("cannot enter a scratch folder");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return true;
    }();
    (void)entered;
}

}  // namespace

int options_input(const uint8_t* data, size_t size) {
    enter_scratch_folder();
    std::string text(reinterpret_cast<const char*>(data), size);
    // After an empty argument come the contents of the one file that an
    // @FILE may name: whatever name an argument gives after its '@', it
    // reads this file, so that the fuzzer reads no other file of the
    // machine it runs on.
    if (size_t end = text.find(std::string("\0\0", 2)); end != std::string::npos) {
        write_scratch(data + end + 2, size - end - 2);
        text.resize(end);
    } else {
        write_scratch(nullptr, 0);
    }
    std::vector<std::string> arguments{"zavuziza"};
    for (size_t at = 0; at <= text.size() && arguments.size() <= kMaxArguments;) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        std::string argument = text.substr(at, end - at);
        if (size_t file = argument.find('@'); file != std::string::npos)
            argument = argument.substr(0, file + 1) + scratch_path();
        arguments.push_back(std::move(argument));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The card comes from --card alone, not from the environment the fuzzer
    // happens to run in.
    unsetenv("BLASTER");
    host::HostOptions options;
    bool help = false;
    try {
        options = host::parse_options(int(arguments.size()), argv.data(), &help);
    } catch (const host::HostError&) {
        return 0;
    }
    if (help) return 0;
    check_card(arguments);
    // What power-on does next with the command line.
    script_input(reinterpret_cast<const uint8_t*>(options.script.data()), options.script.size());
    return 0;
}

}  // namespace fuzz
