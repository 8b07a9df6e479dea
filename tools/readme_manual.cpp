#include "tools/readme_manual.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "tools/readme_table.h"

namespace doc {

const char* const kManualFrom =
    "<!-- The manual page is made from here: build/zavuziza-doc turns the Markdown between these marks "
    "into man zavuziza (paragraphs, lists, bold, code, code blocks, tables) -->";
const char* const kManualTo = "<!-- The manual page: to here -->";

namespace {

// A character as troff prints it within a line.
std::string troff_char(char c) {
    if (c == '\\') return "\\e";
    if (c == '-') return "\\-";
    return std::string(1, c);
}

// A code span's text: literal, bold.
std::string code(std::string_view text) {
    std::string out = "\\fB";
    for (char c : text) out += troff_char(c);
    return out + "\\fR";
}

// One line of Markdown text: **bold** (code spans inside it bold as well),
// `code`, and a backslash before punctuation as the character itself.
std::string inline_text(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "**") == 0) {
            const size_t close = text.find("**", i + 2);
            if (close != std::string_view::npos) {
                std::string inner;
                for (char c : text.substr(i + 2, close - i - 2))
                    if (c != '`') inner += c;
                out += code(inner);
                i = close + 1;
                continue;
            }
        }
        if (text[i] == '`') {
            const size_t close = text.find('`', i + 1);
            if (close != std::string_view::npos) {
                out += code(text.substr(i + 1, close - i - 1));
                i = close;
                continue;
            }
        }
        if (text[i] == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]))) ++i;
        out += troff_char(text[i]);
    }
    return out;
}

// A text line of the page; one that would begin with a control character
// is guarded.
std::string page_line(const std::string& line) {
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) return "\\&" + line + "\n";
    return line + "\n";
}

std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first);
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "| a | b |" as its cells, trimmed; a bar after a backslash stays in its cell.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += "\\|";
            ++i;
        } else if (row[i] == '|') {
            out.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    for (std::string& c : out)
        while (!c.empty() && c.back() == ' ') c.pop_back();
    return out;
}

// Turns the marked lines into troff, block by block. A paragraph's or a
// list item's lines are gathered first, since a code span or bold text may
// go on over a line's end.
class Renderer {
public:
    explicit Renderer(std::string option_entries) : option_entries_(std::move(option_entries)) {}

    void line(const std::string& text) {
        if (in_code_) return code_line(text);
        const std::string body = trimmed(text);
        if (body.rfind('|', 0) != 0) in_table_ = false;
        if (skipping_table_ && body.rfind('|', 0) == 0) return;
        skipping_table_ = false;
        if (body.empty()) return flush();
        if (body.rfind("<!--", 0) == 0) return comment(body);
        if (body.rfind("![", 0) == 0) return;
        if (body.rfind("## ", 0) == 0) return heading(body.substr(3));
        if (body.rfind("```", 0) == 0) {
            start_block(".PP\n.RS 4\n.nf\n");
            in_code_ = true;
            return;
        }
        if (body[0] == '|') return table_row(body);
        if (body.rfind("- ", 0) == 0) return item("\\(bu", 2, body.substr(2));
        const size_t dot = body.find(". ");
        if (dot != std::string::npos && dot > 0 && dot < 3 && body.find_first_not_of("0123456789") == dot)
            return item(body.substr(0, dot + 1), 4, body.substr(dot + 2));
        if (pending_.empty()) start_block(after_heading_ ? "" : ".PP\n");
        pending_ += (pending_.empty() ? "" : " ") + body;
    }

    ReadmeManual finish() {
        flush();
        return std::move(manual_);
    }

private:
    void emit(const std::string& troff) { (in_section_ ? manual_.sections : manual_.description) += troff; }

    // Ends the block before, and begins one with these macros.
    void start_block(const std::string& macros) {
        flush();
        emit(macros);
        after_heading_ = false;
    }

    void flush() {
        if (!pending_.empty()) emit(page_line(inline_text(pending_)));
        pending_.clear();
    }

    void code_line(const std::string& text) {
        if (trimmed(text).rfind("```", 0) == 0) {
            in_code_ = false;
            return emit(".fi\n.RE\n");
        }
        std::string out;
        for (char c : text) out += troff_char(c);
        emit(page_line(out));
    }

    void comment(const std::string& body) {
        if (body != kTableMarker) return;
        start_block(option_entries_);
        skipping_table_ = true;
    }

    void heading(const std::string& title) {
        flush();
        in_section_ = true;
        emit(".SH " + upper(title) + "\n");
        after_heading_ = true;
    }

    void item(const std::string& mark, int indent, const std::string& text) {
        start_block(".IP " + mark + " " + std::to_string(indent) + "\n");
        pending_ = text;
    }

    // A table's rows as tagged paragraphs: the first cell the tag, the
    // second the text; its header and rule are left out.
    void table_row(const std::string& row) {
        const std::vector<std::string> c = cells(row);
        flush();
        if (c.size() < 2 || c[0].find_first_not_of("-: ") == std::string::npos) return;
        if (!in_table_) {
            in_table_ = true;
            return;
        }
        start_block(".TP\n" + page_line(inline_text(c[0])) + page_line(inline_text(c[1])));
    }

    std::string option_entries_;
    ReadmeManual manual_;
    std::string pending_;  // the text of the paragraph or list item being read
    bool in_section_ = false, in_code_ = false, after_heading_ = true;
    bool in_table_ = false, skipping_table_ = false;
};

}  // namespace

std::optional<ReadmeManual> readme_manual(const std::string& readme, const std::string& option_entries) {
    Renderer renderer(option_entries);
    std::istringstream lines(readme);
    bool inside = false, any = false;
    for (std::string text; std::getline(lines, text);) {
        if (text == kManualFrom) {
            inside = any = true;
            continue;
        }
        if (text == kManualTo) {
            inside = false;
            renderer.line("");
            continue;
        }
        if (!inside) continue;
        renderer.line(text);
    }
    if (!any || inside) return std::nullopt;
    return renderer.finish();
}

}  // namespace doc
