/*
 * Checks a locator two characters at a time and returns it with its letters in the usual case, or
 * nothing at the first character that does not fit its pair.
 */
#include "station/reports/locator.h"

#include <cctype>

namespace host {

std::optional<std::string> maidenhead_locator(std::string_view text) {
    if (text.size() != 4 && text.size() != 6 && text.size() != 8) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast matters because toupper is undefined for negative char values other than EOF.
        const char upper = char(std::toupper(static_cast<unsigned char>(c)));
        // i / 2 is the pair's number: in "fn31PR" the 'P' at index 4 is in pair 2, and the result
        // is "FN31pr".
        switch (i / 2) {
            case 0:  // field: 18 letters
                if (upper < 'A' || upper > 'R') return std::nullopt;
                out += upper;
                break;
            case 1:  // square
            case 3:  // extended square
                if (c < '0' || c > '9') return std::nullopt;
                out += c;
                break;
            case 2:  // subsquare: 24 letters
                if (upper < 'A' || upper > 'X') return std::nullopt;
                out += char(std::tolower(static_cast<unsigned char>(upper)));
                break;
        }
    }
    return out;
}

}  // namespace host
