#pragma once
// A number of the command line and its range. The option takes its text as
// typed, and the number is read from it once the parse is done, in the order
// of the options' checks: CLI11's typed options with CLI::Range would take
// what these refuse (0x10, 1e3, +5), would word the refusal their own way
// ("--scale: Value 17 not in range 1 to 16") and would refuse during the
// parse, before a stray argument later on the line is named.
#include <string>

namespace host {

struct NumberOption {
    const char* name;
    double low, high;
    bool whole;           // digits alone; else a point and a leading minus are allowed
    const char* subject;  // what the number is, as the refusal names it: "the tone"
    const char* unit;     // after the range, "Hz"; "" for a bare count
};

// "LOW to HIGH", as the help and the refusals give the range.
std::string range_text(const NumberOption& option);

// Digits alone, within the option's range; else throws HostError.
int whole_number(const std::string& text, const NumberOption& option);

// Digits with at most one point and an optional minus sign, within the
// option's range; else throws HostError.
double decimal_number(const std::string& text, const NumberOption& option);

}  // namespace host
