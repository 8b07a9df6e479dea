// Writes the terminal's documentation from the options' declaration and
// README: the manual page (README's marked parts with the options' entries),
// and README's option table (shown, checked or put in place).
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/run/options.h"
#include "tools/man_page.h"
#include "tools/option_list.h"
#include "tools/readme_table.h"

namespace {

constexpr const char* kUsage =
    "usage: zavuziza-doc --man VERSION DATE README.md FILE.1 | --readme-table | --check-readme README.md | "
    "--update-readme README.md\n";

// Reads in binary, so the bytes come back unchanged and readme() can compare them exactly with the
// text it builds.
bool read_file(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream buffer;
    // For an empty file this sets failbit on buffer, not on file, so the read still succeeds and
    // gives an empty text.
    buffer << file.rdbuf();
    text = buffer.str();
    return !file.bad();
}

// Replaced through a temporary file, so that a failed write leaves the old
// file whole.
bool write_file(const std::string& path, const std::string& text) {
    // The temporary sits in the same directory as path, so the rename does not have to cross file
    // systems.
    std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // Flushing here brings out a write error while the old file is still in place; the end of
        // the block then closes the stream before the rename.
        if (!file.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Returns the exit status: 0 when the table is current or has been written, 1 only when the check
// finds a difference, 2 when a file or the marker fails. Any mode but --check-readme updates.
int readme(const std::string& mode, const std::string& path, const std::string& table) {
    std::string text;
    if (!read_file(path, text)) {
        std::cerr << "zavuziza-doc: cannot read " << path << ": " << std::strerror(errno) << '\n';
        return 2;
    }
    // The result is the whole README with only the table exchanged, so comparing it with text
    // tests the table alone.
    std::optional<std::string> updated = doc::with_table(text, table);
    if (!updated) {
        std::cerr << "zavuziza-doc: " << path << " has no line marking the option table\n";
        return 2;
    }
    if (mode == "--check-readme") {
        if (*updated == text) return 0;
        std::cerr << "zavuziza-doc: the option table in " << path
                  << " is not the options' declaration; run build/zavuziza-doc --update-readme " << path << '\n';
        return 1;
    }
    // A README that is already current is not rewritten.
    if (*updated != text && !write_file(path, *updated)) {
        std::cerr << "zavuziza-doc: cannot write " << path << ": " << std::strerror(errno) << '\n';
        return 2;
    }
    return 0;
}

// The manual page from README's marked parts and the options.
int man(const std::string& readme_path, const std::string& page_path, const doc::ManPageInfo& info,
        const std::vector<doc::DocumentedOption>& options) {
    std::string readme;
    if (!read_file(readme_path, readme)) {
        std::cerr << "zavuziza-doc: cannot read " << readme_path << ": " << std::strerror(errno) << '\n';
        return 2;
    }
    std::optional<doc::ReadmeManual> parts = doc::readme_manual(readme, doc::option_entries(options));
    if (!parts) {
        std::cerr << "zavuziza-doc: " << readme_path << " marks no part for the manual page, or leaves one open\n";
        return 2;
    }
    // The page is opened for writing only after README has been read and converted, so an earlier
    // failure leaves an existing page untouched.
    if (write_file(page_path, doc::man_page(*parts, info))) return 0;
    std::cerr << "zavuziza-doc: cannot write " << page_path << ": " << std::strerror(errno) << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::vector<doc::DocumentedOption> options = doc::documented_options(*host::declared_options());
    // argc counts the program's name and the mode too: four operands make 6.
    if (mode == "--man" && argc == 6) return man(argv[4], argv[5], {argv[2], argv[3]}, options);
    if (mode == "--readme-table" && argc == 2) {
        std::cout << doc::readme_table(options);
        // Flushing before the status is chosen turns failed output into 2 instead of a false
        // success.
        return std::cout.flush() ? 0 : 2;
    }
    if ((mode == "--check-readme" || mode == "--update-readme") && argc == 3)
        return readme(mode, argv[2], doc::readme_table(options));
    // A known mode with the wrong number of operands ends here as well.
    std::cerr << kUsage;
    return 2;
}
