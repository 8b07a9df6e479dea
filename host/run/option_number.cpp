#include "host/run/option_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/headless/script.h"
#include "host/host_error.h"

namespace host {

namespace {

// The refusal says what was typed and what the option takes, in the
// option's own terms: "--tone 5000: the tone must be from 300 to 2700 Hz".
// A text that is no number as the command line writes them says which
// form it must take; a number out of range only the range.
[[noreturn]] void refuse(const NumberOption& option, const std::string& text, bool well_formed) {
    std::string form = well_formed ? "" : option.whole ? "a whole number " : "a plain decimal number ";
    std::string unit = *option.unit ? std::string(" ") + option.unit : "";
    throw HostError(std::string(option.name) + " " + text + ": " + option.subject + " must be " + form + "from " +
                    range_text(option) + unit);
}

}  // namespace

std::string range_text(const NumberOption& option) {
    return std::to_string(long(option.low)) + " to " + std::to_string(long(option.high));
}

int whole_number(const std::string& text, const NumberOption& option) {
    if (!plain_decimal(text) || text.find('.') != std::string::npos) refuse(option, text, false);
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    if (*end || errno || n < option.low || n > option.high) refuse(option, text, true);
    return int(n);
}

double decimal_number(const std::string& text, const NumberOption& option) {
    std::string_view digits(text);
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (!plain_decimal(digits)) refuse(option, text, false);
    double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= option.low && v <= option.high)) refuse(option, text, true);
    return v;
}

}  // namespace host
