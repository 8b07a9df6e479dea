#include "host/run/option_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/headless/script.h"
#include "host/host_error.h"

namespace host {

namespace {

[[noreturn]] void refuse(const NumberOption& option, const std::string& text) {
    throw HostError(std::string(option.name) + " " + text + ": not " + option.what + " from " + range_text(option));
}

}  // namespace

std::string range_text(const NumberOption& option) {
    return std::to_string(long(option.low)) + " to " + std::to_string(long(option.high));
}

int whole_number(const std::string& text, const NumberOption& option) {
    if (!plain_decimal(text)) refuse(option, text);
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    if (*end || errno || n < option.low || n > option.high) refuse(option, text);
    return int(n);
}

double decimal_number(const std::string& text, const NumberOption& option) {
    std::string_view digits(text);
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    double v = plain_decimal(digits) ? std::strtod(text.c_str(), nullptr) : NAN;
    if (!(v >= option.low && v <= option.high)) refuse(option, text);
    return v;
}

}  // namespace host
