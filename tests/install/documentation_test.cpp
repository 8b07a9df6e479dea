// README's option table and the manual page, as the documentation tool
// writes them from the options' declaration.
#include <gtest/gtest.h>

#include "support/run.h"
#include "support/screen_files.h"
#include "tools/man_page.h"
#include "tools/readme_table.h"

namespace {

const std::filesystem::path kReadme = std::filesystem::path(ZAVUZIZA_SOURCE_DIR) / "README.md";

support::ExeResult doc_tool(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    return support::run_exe(args, dir, {.program = ZAVUZIZA_DOC_PROGRAM});
}

// Whoever adds or changes an option regenerates the table; this is what
// fails until they do.
TEST(Documentation, ReadmesOptionTableIsTheOptionsDeclaration) {
    support::TempDir dir;
    auto r = doc_tool({"--check-readme", kReadme.string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Documentation, CheckFindsAStaleTableAndUpdateMendsIt) {
    support::TempDir dir;
    const std::string readme = support::read_file(kReadme);
    const std::string table = doc_tool({"--readme-table"}, dir).out;
    ASSERT_NE(table.find("| `--headless` |"), std::string::npos) << table;
    const std::string marker = std::string(doc::kTableMarker) + "\n";
    const size_t at = readme.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string before = readme.substr(0, at + marker.size());
    const std::string after = readme.substr(at + marker.size() + table.size());
    ASSERT_EQ(readme.substr(at + marker.size(), table.size()), table);

    struct Case {
        const char* what;
        std::string stale;
    } cases[] = {
        {"a row missing", before + table.substr(0, table.rfind("| `")) + after},
        {"a row too many", before + table + "| `--gone` | an option no longer declared |\n" + after},
        {"a changed meaning", before + std::string(table).replace(table.find("no window"), 2, "a") + after},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = dir.write("README.md", c.stale);
        auto check = doc_tool({"--check-readme", file.string()}, dir);
        EXPECT_EQ(check.status, 1) << c.what;
        EXPECT_NE(check.err.find("--update-readme"), std::string::npos) << c.what << ": " << check.err;
        auto update = doc_tool({"--update-readme", file.string()}, dir);
        EXPECT_EQ(update.status, 0) << c.what << ": " << update.err;
        EXPECT_EQ(support::read_file(file), before + table + after) << c.what;
    }

    const std::filesystem::path unmarked = dir.write("README.md", "# A README without the table's marker\n");
    for (const char* mode : {"--check-readme", "--update-readme"}) {
        auto r = doc_tool({mode, unmarked.string()}, dir);
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_NE(r.err.find("no line marking the option table"), std::string::npos) << r.err;
    }
    EXPECT_EQ(support::read_file(unmarked), "# A README without the table's marker\n");
}

TEST(Documentation, TextIsEscapedForTroffAndMarkdown) {
    struct Case {
        std::string text, troff;
    } troff[] = {
        {"--scale N", "\\-\\-scale N"},
        {"a\\b", "a\\eb"},
        {".TH at a line's start", "\\&.TH at a line's start"},
        {"one\n'quoted", "one\n\\&'quoted"},
        {"mid.line and it's", "mid.line and it's"},
    };
    for (const Case& c : troff) EXPECT_EQ(doc::troff_text(c.text), c.troff) << c.text;

    std::string table = doc::readme_table({
        {{"-x", "--example"}, {"A", "B|C"}, "a | bar, <tag>, *stars* and a_b"},
        {{"--flag"}, {}, "plain"},
    });
    EXPECT_EQ(table,
              "| Option | Meaning |\n|---|---|\n"
              "| `-x A`, `-x B\\|C`, `--example A`, `--example B\\|C` | a \\| bar, \\<tag>, \\*stars\\* and a\\_b |\n"
              "| `--flag` | plain |\n");
}

}  // namespace
