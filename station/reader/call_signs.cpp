#include "station/reader/call_signs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace host {

namespace {

bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool all_letters(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), letter); }

// The designators a portable station adds after its call.
constexpr std::array<std::string_view, 6> kPortableDesignators{"P", "M", "MM", "AM", "QRP", "A"};

// A call without '/': prefix, digit, suffix. The prefix is tried at each
// length its forms allow, the digit after it, the rest the suffix.
bool plain_call(std::string_view w) {
    if (w.size() < 3 || w.size() > 8) return false;
    for (size_t p = 1; p <= 3 && p + 2 <= w.size(); ++p) {
        const std::string_view prefix = w.substr(0, p), suffix = w.substr(p + 1);
        if (!digit(w[p]) || suffix.size() > 4 || !all_letters(suffix)) continue;
        const bool prefix_ok =
            all_letters(prefix) ? p <= 2
                                // 9A, 2E, 3DA: a digit and one or two letters
                                : digit(prefix[0]) ? all_letters(prefix.substr(1))
                                                   // A6, E7, V2A: a letter, a digit, perhaps a letter
                                                   : p >= 2 && digit(prefix[1]) && (p == 2 || letter(prefix[2]));
        if (prefix_ok) return true;
    }
    return false;
}

// A country's prefix before '/': DL, VE3, KH6, 3D2; letters and digits with
// at least one letter.
bool country_prefix(std::string_view s) {
    if (s.empty() || s.size() > 4) return false;
    bool any_letter = false;
    for (char c : s) {
        if (!letter(c) && !digit(c)) return false;
        any_letter |= letter(c);
    }
    return any_letter;
}

bool portable_designator(std::string_view s) {
    if (s.size() == 1 && digit(s[0])) return true;
    return std::find(kPortableDesignators.begin(), kPortableDesignators.end(), s) != kPortableDesignators.end();
}

// The parts of a call around its '/'s: at most one before, one after.
struct CallParts {
    std::string_view before, call, after;
};

std::optional<CallParts> split_call(std::string_view w) {
    const size_t first = w.find('/');
    if (first == std::string_view::npos) return CallParts{{}, w, {}};
    const size_t second = w.find('/', first + 1);
    if (second != std::string_view::npos) {
        if (w.find('/', second + 1) != std::string_view::npos) return std::nullopt;
        return CallParts{w.substr(0, first), w.substr(first + 1, second - first - 1), w.substr(second + 1)};
    }
    const std::string_view left = w.substr(0, first), right = w.substr(first + 1);
    // W1AW/P or W1AW/7, else DL/W1AW.
    if (plain_call(left) && portable_designator(right)) return CallParts{{}, left, right};
    return CallParts{left, right, {}};
}

// A word of a line: where it stands in the text, which of its characters
// were read surely, and whether all were.
struct Word {
    std::string_view text;
    size_t begin = 0, end = 0;
    std::vector<bool> sure_at;
    std::vector<float> confidence;
    bool sure = false;
};

std::vector<Word> words_of(std::string_view text, const std::vector<float>& confidence, float min_confidence) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        Word w;
        w.begin = i;
        w.sure = true;
        for (; i < text.size() && text[i] != ' '; ++i) {
            const float c = i < confidence.size() && text[i] != '_' ? confidence[i] : 0.0f;
            const bool sure = c >= min_confidence;
            w.sure_at.push_back(sure);
            w.confidence.push_back(c);
            w.sure = w.sure && sure;
        }
        w.end = i;
        w.text = text.substr(w.begin, w.end - w.begin);
        words.push_back(w);
    }
    return words;
}

// "CQ CQ" read with its space lost (CQ8CQ) has a call's shape; before "DE"
// it would vouch for whatever follows.
bool run_together_cq(std::string_view w) { return w.substr(0, 2) == "CQ"; }

// Two copies of a call side by side, each with a character or two it could
// not read: the call when every character was read surely in at least one
// copy, no character was read as two different ones (however unsure), and
// at most kSingleReadChars characters rest on one copy alone, each read
// at kSingleReadConfidence or more. Measured with the reader on 300
// sendings at -3 dB: a sure 0.6 for those alone let "AB1CO AB1C_" through
// for AB1CD; with 0.9 none, and as many sendings heard at +3 and 0 dB.
constexpr int kSingleReadChars = 2;
constexpr float kSingleReadConfidence = 0.9f;

std::optional<std::string> merged_copies(const Word& a, const Word& b) {
    if (a.text.size() != b.text.size()) return std::nullopt;
    std::string call;
    int single = 0;
    for (size_t i = 0; i < a.text.size(); ++i) {
        // Two readings of a character that differ, however unsure, are no
        // call; the same character twice is one, however unsure either was.
        const bool both_read = a.text[i] != '_' && b.text[i] != '_';
        if (both_read && a.text[i] != b.text[i]) return std::nullopt;
        if (both_read && (a.sure_at[i] || b.sure_at[i])) {
            call += a.text[i];
        } else if (a.sure_at[i] || b.sure_at[i]) {
            // Read once only, it must be read more surely.
            const Word& read = a.sure_at[i] ? a : b;
            if (!(read.confidence[i] >= kSingleReadConfidence)) return std::nullopt;
            call += read.text[i];
            ++single;
        } else {
            return std::nullopt;
        }
    }
    if (single > kSingleReadChars || !has_call_sign_shape(call)) return std::nullopt;
    return call;
}

// Lines of one signal: the same dial, a tone that drifted by less than a
// signal's width, the one begun shortly before the other.
bool same_signal(const ReadLine& before, const ReadLine& line) {
    if (before.dial_hz != line.dial_hz || before.tone_hz.has_value() != line.tone_hz.has_value()) return false;
    if (before.tone_hz && std::fabs(*before.tone_hz - *line.tone_hz) > CallSignSpotter::kSameSignalHz) return false;
    if (before.start.relative != line.start.relative) return false;
    const int64_t gap_ns = line.start.ns - before.start.ns;
    return gap_ns > 0 && gap_ns <= CallSignSpotter::kNextLineWithinS * 1'000'000'000LL;
}

}  // namespace

bool has_call_sign_shape(std::string_view w) {
    if (w.size() > 14) return false;
    const std::optional<CallParts> parts = split_call(w);
    if (!parts || !plain_call(parts->call)) return false;
    if (w.find('/') == std::string_view::npos) return true;
    const bool before_ok = parts->before.empty() || country_prefix(parts->before);
    const bool after_ok = parts->after.empty() || portable_designator(parts->after);
    // A '/' with nothing on one side is no call: "W1AW/" or "/W1AW".
    const bool slashes_used = w.front() != '/' && w.back() != '/';
    return before_ok && after_ok && slashes_used;
}

std::string base_call(std::string_view call) {
    const std::optional<CallParts> parts = split_call(call);
    return std::string(parts ? parts->call : call);
}

std::vector<CallHeard> CallSignSpotter::heard(const ReadLine& line) {
    // The latest line of the same signal, if any.
    const ReadLine* previous = nullptr;
    for (auto it = recent_.rbegin(); it != recent_.rend() && !previous; ++it)
        if (same_signal(*it, line)) previous = &*it;
    // Only the previous line's tail: enough for a pattern cut by the line
    // end, too little to pair a call with a sending a whole line before.
    const std::string whole_prev = previous ? previous->text : std::string();
    size_t carried_from = whole_prev.size() - std::min(whole_prev.size(), kCarriedChars);
    // From a word's start, so that no piece of a call is carried.
    while (carried_from > 0 && carried_from < whole_prev.size() && whole_prev[carried_from - 1] != ' ') ++carried_from;
    const std::string prev_text = whole_prev.substr(carried_from);
    std::string text = prev_text + line.text;
    std::vector<float> confidence;
    if (previous) {
        confidence = previous->confidence;
        confidence.resize(whole_prev.size(), 0.0f);
        confidence.erase(confidence.begin(), confidence.begin() + long(carried_from));
    }
    confidence.insert(confidence.end(), line.confidence.begin(), line.confidence.end());
    const size_t current_from = prev_text.size();

    const std::vector<Word> words = words_of(text, confidence, min_confidence_);
    auto is_call = [&](size_t k) { return words[k].sure && has_call_sign_shape(words[k].text); };

    std::vector<CallHeard> heard;
    auto report_call = [&](const std::string& call, size_t k, size_t partner) {
        for (const CallHeard& h : heard)
            if (h.call == call) return;
        const bool reaches_back = std::min(words[k].begin, words[partner].begin) < current_from;
        CallHeard h;
        h.call = call;
        h.time = reaches_back ? previous->start : line.start;
        h.dial_hz = line.dial_hz;
        h.tone_hz = line.tone_hz;
        h.line = reaches_back ? text : line.text;
        heard.push_back(std::move(h));
    };
    auto report = [&](size_t k, size_t partner) { report_call(std::string(words[k].text), k, partner); };
    auto sure_word = [&](size_t k, std::string_view w) { return words[k].sure && words[k].text == w; };

    // Only a word that ends in this line is heard in it; one wholly in the
    // previous line was heard with that one.
    for (size_t k = 0; k < words.size(); ++k) {
        if (words[k].end <= current_from) continue;
        if (is_call(k)) {
            // Twice in the line.
            for (size_t j = 0; j < words.size(); ++j)
                if (j != k && words[j].text == words[k].text && words[j].sure) {
                    report(k, j);
                    break;
                }
            // CALL DE CALL, the call read once: not while it ends the line,
            // where it may be the front of a longer word cut by the line's
            // end (heard with the next line, which carries it).
            if (k >= 2 && sure_word(k - 1, "DE") && is_call(k - 2) && words[k - 2].text != words[k].text &&
                !run_together_cq(words[k - 2].text) && words[k].end < text.size())
                report(k, k - 2);
        }
        // DE CALL CALL and CQ ... CALL CALL, one copy filling in what the
        // other could not read.
        if (k >= 1 && !(words[k].sure && words[k - 1].sure)) {
            bool context = k >= 2 && sure_word(k - 2, "DE");
            for (size_t j = 0; j + 1 < k && !context; ++j) context = sure_word(j, "CQ");
            if (context)
                if (std::optional<std::string> call = merged_copies(words[k - 1], words[k])) report_call(*call, k, k - 1);
        }
    }

    // The line takes its previous one's place; the oldest of other signals
    // goes when there are too many.
    if (previous) recent_.erase(recent_.begin() + (previous - recent_.data()));
    recent_.push_back(line);
    if (recent_.size() > kSignalsKept) recent_.erase(recent_.begin());
    return heard;
}

}  // namespace host
