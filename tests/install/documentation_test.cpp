// README's option table and the manual page, as the documentation tool
// writes them from the options' declaration and README.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "support/run.h"
#include "support/screen_files.h"
#include "tools/man_page.h"
#include "tools/readme_manual.h"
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

// The words of a text, lower case, in order: what survives any layout.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

// The Markdown of README's parts that the manual page is made of, less
// what the page leaves out: comments, images, code fences, the option table
// (the page lists the options' own entries there) and a table's header and
// rule.
std::string readme_parts_shown(const std::string& readme) {
    std::istringstream in(readme);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string shown;
    bool inside = false, option_table = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == doc::kManualFrom || line == doc::kManualTo) inside = line == doc::kManualFrom;
        const bool row = line.rfind('|', 0) == 0;
        if (line == doc::kTableMarker) option_table = true;
        if (!row && line != doc::kTableMarker) option_table = false;
        const bool header = row && i + 1 < lines.size() && lines[i + 1].rfind("|--", 0) == 0;
        if (!inside || option_table || header || line.rfind("|--", 0) == 0 || line.rfind("<!--", 0) == 0 ||
            line.rfind("![", 0) == 0 || line.rfind("```", 0) == 0)
            continue;
        shown += line + "\n";
    }
    return shown;
}

// The page says all that README's marked parts say, word for word and in
// README's order (man's layout, bold and bullets aside), and the built page
// is made from this README: what fails when README's Markdown uses a form
// the page's writer does not read, or the build did not remake the page.
TEST(Documentation, ManualPageSaysWhatReadmesMarkedPartsSay) {
    ASSERT_TRUE(std::filesystem::exists(MAN_PROGRAM)) << "man-db: run scripts/setup";
    support::TempDir dir;
    auto man = support::run_exe({"-l", (std::filesystem::path(ZAVUZIZA_BINARY_DIR) / "doc/zavuziza.1.gz").string()},
                                dir, {.program = MAN_PROGRAM,
                                      .env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", std::nullopt},
                                              {"PAGER", "cat"}}});
    ASSERT_EQ(man.status, 0) << man.err;
    const std::vector<std::string> readme = words(readme_parts_shown(support::read_file(kReadme)));
    const std::vector<std::string> page = words(man.out);
    ASSERT_GT(readme.size(), 3000u) << "README marks little for the manual page";
    size_t at = 0;
    for (size_t i = 0; i < readme.size(); ++i) {
        while (at < page.size() && page[at] != readme[i]) ++at;
        if (at == page.size()) {
            std::string context;
            for (size_t j = i; j < std::min(readme.size(), i + 12); ++j) context += readme[j] + " ";
            FAIL() << "the manual page lacks README's words from here on: " << context;
        }
        ++at;
    }
}

// README's Markdown as the page's troff, form by form.
TEST(Documentation, ReadmesMarkdownBecomesTheManualPagesTroff) {
    const std::string from = std::string(doc::kManualFrom) + "\n", to = std::string(doc::kManualTo) + "\n";
    struct Case {
        const char* what;
        std::string markdown, description, sections;
    } cases[] = {
        {"paragraphs before a heading are the description, their lines joined",
         "Intro line one\nline two.\n\nSecond -x.\n", "Intro line one line two.\n.PP\nSecond \\-x.\n", ""},
        {"a heading, bold and code over a line's end, an escape",
         "## The tape\nSee **The\n`--tape`** and `a\nb`, a \\| bar.\n", "",
         ".SH THE TAPE\nSee \\fBThe \\-\\-tape\\fR and \\fBa b\\fR, a | bar.\n"},
        {"lists", "## L\n- one\n  more\n- two\n\n1. first\n2. second\n\nAfter.\n", "",
         ".SH L\n.IP \\(bu 2\none more\n.IP \\(bu 2\ntwo\n.IP 1. 4\nfirst\n.IP 2. 4\nsecond\n.PP\nAfter.\n"},
        {"a code block, a line guarded", "## C\n```sh\n.x --y \\\n```\n", "",
         ".SH C\n.PP\n.RS 4\n.nf\n\\&.x \\-\\-y \\e\n.fi\n.RE\n"},
        {"a table's rows as tagged paragraphs", "## T\n| Row | Text |\n|---|---|\n| 4 | `HH:MM` time |\n", "",
         ".SH T\n.TP\n4\n\\fBHH:MM\\fR time\n"},
        {"the option table replaced by the entries, images and comments left out",
         "## Options\n![x](y.png)\n<!-- a note -->\n" + std::string(doc::kTableMarker) +
             "\n| Option | Meaning |\n|---|---|\n| `--x` | x |\nThen.\n",
         "", ".SH OPTIONS\nENTRIES\n.PP\nThen.\n"},
    };
    for (const Case& c : cases) {
        std::optional<doc::ReadmeManual> manual = doc::readme_manual(from + c.markdown + to, "ENTRIES\n");
        ASSERT_TRUE(manual) << c.what;
        EXPECT_EQ(manual->description, c.description) << c.what;
        EXPECT_EQ(manual->sections, c.sections) << c.what;
    }
    // Only the marked parts: the text outside is not on the page; an
    // unmarked README, or a part left open, is refused.
    auto two = doc::readme_manual("# Title\n" + from + "In.\n" + to + "Out.\n" + from + "## S\nIn too.\n" + to, "");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->description, "In.\n");
    EXPECT_EQ(two->sections, ".SH S\nIn too.\n");
    EXPECT_FALSE(doc::readme_manual("# Title\nText.\n", ""));
    EXPECT_FALSE(doc::readme_manual(from + "Open.\n", ""));
}

}  // namespace
