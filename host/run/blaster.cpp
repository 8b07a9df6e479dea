/*
 * Turns a BLASTER-style text and a DSP version into fields of a SoundCardConfig. The tables pair
 * each accepted spelling with the value it sets; the parser and its error messages both read them,
 * so what is accepted and what is listed stay in step. parse_blaster edits its own copy of the
 * card, so a throw leaves the caller's as it was. parse_dsp_version writes to the caller's card,
 * but only once both numbers have passed.
 */
#include "host/run/blaster.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <span>

namespace host {

namespace {

// One value a letter may take, as written, and what it sets.
struct Choice {
    // Compared as text and never converted, so "0220" or "0x220" matches nothing.
    std::string_view digits;
    unsigned value;
};

// The base port.
constexpr Choice kBases[] = {{"220", 0x220}, {"240", 0x240}, {"260", 0x260}, {"280", 0x280}};
// Mixer 0x80 bits: the bus's IRQ 2 pin reaches the slave controller as IRQ 9.
constexpr Choice kLines[] = {{"2", 0x01}, {"5", 0x02}, {"7", 0x04}, {"10", 0x08}};
// Mixer 0x81 bits: bit n names channel n.
constexpr Choice kDma8[] = {{"0", 0x01}, {"1", 0x02}, {"3", 0x08}};
// These bits do not overlap those of kDma8, so D and H can share the one dma_setup byte.
constexpr Choice kDma16[] = {{"5", 0x20}, {"6", 0x40}, {"7", 0x80}};
// The card classes' numbers; 6 is the 16-bit card.
constexpr Choice kTypes[] = {{"6", 6}};

struct Setting {
    char letter;
    std::string_view name;
    std::span<const Choice> choices;
    std::string_view note;
};

// Letters stand in upper case here because parse_blaster raises the typed letter before it looks
// it up.
constexpr Setting kSettings[] = {
    {'A', "the base port", kBases, ""},
    {'I', "the interrupt line", kLines, ""},
    {'D', "the 8-bit DMA channel", kDma8, ""},
    {'H', "the 16-bit DMA channel", kDma16, ""},
    {'T', "the card type", kTypes, " (the 16-bit card, the only card this PC holds; T6 when left out)"},
};

// What separates the settings, as in a DOS variable or a shell's word.
constexpr std::string_view kSpace = " \t\n\r\v\f";
// Ports of the card's other parts (MIDI, wave-table synthesizer, mixer),
// written in hex and not used here.
constexpr std::string_view kIgnoredLetters = "PEM";
constexpr size_t kMaxPortDigits = 4;

// The pointer is into the constant table, so it stays valid; nullptr means an unknown letter.
const Setting* setting_of(char letter) {
    for (const Setting& s : kSettings)
        if (s.letter == letter) return &s;
    return nullptr;
}

// Gives "one of I2, I5, I7, I10" for I, and plain "T6" where there is a single choice.
std::string allowed(const Setting& s) {
    std::string text = s.choices.size() == 1 ? "" : "one of ";
    for (size_t i = 0; i < s.choices.size(); ++i) {
        if (i > 0) text += ", ";
        text += s.letter;
        text += s.choices[i].digits;
    }
    return text;
}

std::string wrong(std::string_view token, const Setting& s) {
    return printable(token) + ": " + std::string(s.name) + " is " + allowed(s) + std::string(s.note);
}

bool hex_port(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxPortDigits) return false;
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// from_chars takes no sign, space or prefix for an unsigned and reports overflow; the end check
// refuses trailing characters, as in "4x".
bool decimal(std::string_view digits, unsigned& out) {
    if (digits.empty()) return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out(text);
    // Bytes from 0x80 up are kept, so UTF-8 text survives.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

pc::SoundCardConfig parse_blaster(std::string_view text, pc::SoundCardConfig card) {
    // Cleared first, so that a setting left out means none even when the card passed in had one,
    // and so that the OR for D and H starts from zero.
    card.interrupt_setup = 0;
    card.dma_setup = 0;
    std::string seen;
    bool has_base = false;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(kSpace, at);
        if (at == std::string_view::npos) break;
        // The last token has no space after it: npos is cut to the text's end. A token holds at
        // least one character, so token[0] below exists.
        const size_t end = std::min(text.find_first_of(kSpace, at), text.size());
        const std::string_view token = text.substr(at, end - at);
        at = end;
        const char letter = char(std::toupper(static_cast<unsigned char>(token[0])));
        const std::string_view digits = token.substr(1);
        // Tested on the raised letter and before the ignored ones are skipped, so "a220 A240" and
        // a second P are both refused.
        if (seen.find(letter) != std::string::npos)
            throw BlasterError(printable(token) + ": " + letter + " is given twice");
        seen += letter;
        if (kIgnoredLetters.find(letter) != std::string_view::npos) {
            if (!hex_port(digits))
                throw BlasterError(printable(token) + ": " + letter + " is a port in hex, like " + letter + "330");
            continue;
        }
        const Setting* s = setting_of(letter);
        if (!s)
            throw BlasterError(printable(token) +
                               ": not a setting; the settings are A, I, D, H and T (P, E and M are read and not used)");
        const Choice* choice = nullptr;
        for (const Choice& c : s->choices)
            if (c.digits == digits) choice = &c;
        // A letter alone, such as "A", has empty digits and ends here too.
        if (!choice) throw BlasterError(wrong(token, *s));
        switch (letter) {
        case 'A':
            card.base = uint16_t(choice->value);
            has_base = true;
            break;
        case 'I': card.interrupt_setup = uint8_t(choice->value); break;
        case 'D':
        // D1 gives 0x02 and H5 gives 0x20, together 0x22 in either order.
        case 'H': card.dma_setup |= uint8_t(choice->value); break;
        default: break;  // T: only the one card type
        }
    }
    if (!has_base) throw BlasterError("the base port A is missing: " + allowed(*setting_of('A')));
    return card;
}

void parse_dsp_version(std::string_view text, pc::SoundCardConfig& card) {
    // Always two digits after the point, as the version is written: "4.5"
    // could mean 4.05 or 4.50.
    const std::string why = printable(text) + ": not a version like 4.05 (two digits after the point)";
    const size_t dot = text.find('.');
    // In "4.05" the dot is at 1, and 4 - 1 - 1 leaves the two digits wanted.
    if (dot == std::string_view::npos || text.size() - dot - 1 != 2) throw BlasterError(why);
    unsigned major = 0, minor = 0;
    // Two digits keep the minor at 99 or less, so only the major needs a check before it is
    // narrowed to a byte.
    if (!decimal(text.substr(0, dot), major) || !decimal(text.substr(dot + 1), minor) || major > 0xFF)
        throw BlasterError(why);
    card.version_major = uint8_t(major);
    card.version_minor = uint8_t(minor);
}

}  // namespace host
