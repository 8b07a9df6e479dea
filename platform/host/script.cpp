/*
 * Turns the text of a key script into a list of items, then plays that list against the emulated
 * PC as its clock advances. parse_script reads the text once from left to right, turning bare
 * characters into keyboard codes and bracketed items into either an action or a key. Bad input
 * throws HostError, so a player is built only from a script that parsed to its end. ScriptPlayer
 * keeps its place and the due time of its next item between calls, and play has to be called again
 * whenever that time comes or the keyboard has room.
 */
#include "platform/host/script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/host/options.h"
#include "platform/host/screenshot.h"

namespace host {

namespace {

// One key of the US keyboard with the BIOS codes (INT 16h AH=00h) it gives
// plain, with Shift, Ctrl and Alt; 0 where that combination gives none.
struct KeyCodes {
    // The high byte is the scan code and the low byte the character: 0x0231 is scan code 02h with
    // '1' (31h). A low byte of 0 means a key without a character, such as Alt+1 with 0x7800.
    uint16_t plain, shift, ctrl, alt;
};

// The character keys, by the character they give plain and shifted.
struct CharacterKey {
    // For the space bar both are the same character.
    char plain, shifted;
    KeyCodes codes;
};

constexpr CharacterKey kCharacterKeys[] = {
    {'1', '!', {0x0231, 0x0221, 0, 0x7800}},      {'2', '@', {0x0332, 0x0340, 0x0300, 0x7900}},
    {'3', '#', {0x0433, 0x0423, 0, 0x7A00}},      {'4', '$', {0x0534, 0x0524, 0, 0x7B00}},
    {'5', '%', {0x0635, 0x0625, 0, 0x7C00}},      {'6', '^', {0x0736, 0x075E, 0x071E, 0x7D00}},
    {'7', '&', {0x0837, 0x0826, 0, 0x7E00}},      {'8', '*', {0x0938, 0x092A, 0, 0x7F00}},
    {'9', '(', {0x0A39, 0x0A28, 0, 0x8000}},      {'0', ')', {0x0B30, 0x0B29, 0, 0x8100}},
    {'-', '_', {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}}, {'=', '+', {0x0D3D, 0x0D2B, 0, 0x8300}},
    {'[', '{', {0x1A5B, 0x1A7B, 0x1A1B, 0}},      {']', '}', {0x1B5D, 0x1B7D, 0x1B1D, 0}},
    {'\\', '|', {0x2B5C, 0x2B7C, 0x2B1C, 0}},     {';', ':', {0x273B, 0x273A, 0, 0}},
    {'\'', '"', {0x2827, 0x2822, 0, 0}},          {'`', '~', {0x2960, 0x297E, 0, 0}},
    {',', '<', {0x332C, 0x333C, 0, 0}},           {'.', '>', {0x342E, 0x343E, 0, 0}},
    {'/', '?', {0x352F, 0x353F, 0, 0}},           {' ', ' ', {0x3920, 0x3920, 0x3920, 0x3920}},
};

// Scan codes of the letters A to Z.
constexpr uint8_t kLetterScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Names match whatever their case. The table has "lt" because a bare '<' in a script opens an
// item.
struct NamedKey {
    std::string_view name;
    KeyCodes codes;
};

// The grey cursor block gives the keypad's plain codes whatever Shift says.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", {0x1C0D, 0x1C0D, 0x1C0A, 0}},   {"Esc", {0x011B, 0x011B, 0x011B, 0}},
    {"Space", {0x3920, 0x3920, 0x3920, 0x3920}}, {"Backspace", {0x0E08, 0x0E08, 0x0E7F, 0}},
    {"Tab", {0x0F09, 0x0F00, 0, 0}},          {"F1", {0x3B00, 0x5400, 0x5E00, 0x6800}},
    {"F2", {0x3C00, 0x5500, 0x5F00, 0x6900}}, {"F3", {0x3D00, 0x5600, 0x6000, 0x6A00}},
    {"F4", {0x3E00, 0x5700, 0x6100, 0x6B00}}, {"F5", {0x3F00, 0x5800, 0x6200, 0x6C00}},
    {"F6", {0x4000, 0x5900, 0x6300, 0x6D00}}, {"F7", {0x4100, 0x5A00, 0x6400, 0x6E00}},
    {"F8", {0x4200, 0x5B00, 0x6500, 0x6F00}}, {"F9", {0x4300, 0x5C00, 0x6600, 0x7000}},
    {"F10", {0x4400, 0x5D00, 0x6700, 0x7100}}, {"F11", {0x8500, 0x8700, 0x8900, 0x8B00}},
    {"F12", {0x8600, 0x8800, 0x8A00, 0x8C00}}, {"Left", {0x4B00, 0x4B00, 0x7300, 0}},
    {"Right", {0x4D00, 0x4D00, 0x7400, 0}},   {"Up", {0x4800, 0x4800, 0, 0}},
    {"Down", {0x5000, 0x5000, 0, 0}},         {"Home", {0x4700, 0x4700, 0x7700, 0}},
    {"End", {0x4F00, 0x4F00, 0x7500, 0}},     {"PgUp", {0x4900, 0x4900, 0x8400, 0}},
    {"PgDn", {0x5100, 0x5100, 0x7600, 0}},    {"Ins", {0x5200, 0x5200, 0, 0}},
    {"Del", {0x5300, 0x5300, 0, 0}},          {"lt", {0x333C, 0x333C, 0, 0}},
};

// The longest single wait; parse_script limits the sum of the waits separately.
constexpr pc::Nanos kMaxWait = pc::Nanos(1'000'000) * pc::kNanosPerSecond;
// The four-iterator std::equal also compares lengths, so "F1" does not match "F10". The casts
// matter because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

struct Modifiers {
    bool shift = false, ctrl = false, alt = false;
};

// The key that gives character c, and whether it needs Shift.
std::optional<std::pair<KeyCodes, bool>> character_key(char c) {
    if (c >= 'a' && c <= 'z') {
        // Letter codes are computed instead of tabled: 'a' has scan code 1Eh, which gives 0x1E61
        // plain, 0x1E41 with Shift, 0x1E01 with Ctrl (A is control character 1) and 0x1E00 with
        // Alt.
        uint16_t scan = uint16_t(kLetterScanCodes[c - 'a'] << 8);
        return std::pair{KeyCodes{uint16_t(scan | c), uint16_t(scan | (c - 'a' + 'A')), uint16_t(scan | (c - 'a' + 1)),
                                  scan},
                         false};
    }
    if (c >= 'A' && c <= 'Z') {
        // The recursive call gets a lower-case letter, so it always returns a key and can be
        // dereferenced unchecked.
        auto key = character_key(char(c - 'A' + 'a'));
        return std::pair{key->first, true};
    }
    for (const CharacterKey& k : kCharacterKeys) {
        // Plain is tested first, so a space is reported as needing no Shift.
        if (k.plain == c) return std::pair{k.codes, false};
        if (k.shifted == c) return std::pair{k.codes, true};
    }
    return std::nullopt;
}

// Alt wins over Ctrl and Ctrl over Shift, as only one column can be used: F1 with Shift and Ctrl
// gives 0x5E00, and with Alt as well 0x6800. The result may be 0, which parse_key must refuse.
uint16_t code_with(const KeyCodes& codes, Modifiers m) {
    if (m.alt) return codes.alt;
    if (m.ctrl) return codes.ctrl;
    return m.shift ? codes.shift : codes.plain;
}

// Being noreturn, it lets callers carry on after a failed check without a return of their own.
[[noreturn]] void bad_item(std::string_view item, const std::string& why) {
    throw HostError("bad script item " + std::string(item) + ": " + why);
}

// The result is a view into the caller's text, so it must not outlive it. Text of nothing but
// blanks comes back empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Read digit by digit, exact to the nanosecond (the tenth decimal rounds),
// so that every number the syntax accepts, however many digits it has, is
// either a wait or refused.
pc::Nanos parse_wait(std::string_view item, std::string_view number) {
    // The digit loops below subtract '0' without looking, so this check is what keeps other
    // characters out of them.
    if (!plain_decimal(number)) bad_item(item, "the wait is not a number of seconds");
    size_t dot = number.find('.');
    std::string_view whole = number.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    constexpr size_t kMaxWholeDigits = 7;  // a million seconds and a little more
    // Leading zeros are gone by now, so "0000000005" passes as one digit. Limiting the digits
    // before the arithmetic keeps the product with kNanosPerSecond small; the exact limit is
    // checked on the finished sum.
    if (whole.size() > kMaxWholeDigits) bad_item(item, "the wait is longer than a million seconds");
    pc::Nanos seconds = 0;
    for (char c : whole) seconds = seconds * 10 + (c - '0');
    pc::Nanos nanos = 0;
    // Missing decimals count as zeros: "1.5" gives 500000000 nanoseconds here.
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // Rounding up may reach a full second, which the addition below carries: "0.9999999996"
    // becomes 999999999 + 1 nanoseconds, exactly one second.
    if (fraction.size() > 9 && fraction[9] >= '5') ++nanos;
    pc::Nanos wait = seconds * pc::kNanosPerSecond + nanos;
    if (wait > kMaxWait) bad_item(item, "the wait is longer than a million seconds");
    return wait;
}

// An action with its argument, "wait 1.5": nullopt when `content` is a key.
std::optional<ScriptItem> parse_action(std::string_view item, std::string_view content) {
    // A blank is what tells an action from a key, so key items cannot contain one; the space bar
    // has the name "Space" for this reason.
    size_t space = content.find_first_of(" \t");
    if (space == std::string_view::npos) {
        if (same_name(content, "wait") || same_name(content, "shot") || same_name(content, "text"))
            bad_item(item, "the " + std::string(content) + " needs an argument");
        return std::nullopt;
    }
    std::string_view word = content.substr(0, space);
    // Only the outer blanks go, so "<shot my screen.png>" keeps the blank inside its file name.
    std::string_view argument = trimmed(content.substr(space));
    ScriptItem action;
    if (same_name(word, "wait")) {
        action.kind = ScriptItem::Kind::wait;
        action.wait = parse_wait(item, argument);
    } else if (same_name(word, "shot") || same_name(word, "text")) {
        action.kind = same_name(word, "shot") ? ScriptItem::Kind::shot : ScriptItem::Kind::text;
        action.file = std::string(argument);
        if (action.file.empty()) bad_item(item, "the file name is missing");
    } else {
        bad_item(item, "unknown action");
    }
    return action;
}

uint16_t parse_key(std::string_view item, std::string_view content) {
    Modifiers m;
    // Prefixes "S-", "C-", "A-"; what follows the last one is the key. A
    // single character after a prefix is that character ("<C-->" is Ctrl
    // and the minus key).
    while (content.size() > 2 && content[1] == '-') {
        switch (std::toupper((unsigned char)content[0])) {
        case 'S': m.shift = true; break;
        case 'C': m.ctrl = true; break;
        case 'A': m.alt = true; break;
        default: bad_item(item, "unknown modifier");
        }
        // In "C-S-F5" the first pass sets ctrl, the second shift, and "F5" is left to be looked
        // up; Ctrl then decides and the code is 0x6200.
        content.remove_prefix(2);
    }
    std::optional<KeyCodes> codes;
    if (content.size() == 1) {
        char c = content[0];
        // A letter names its key whatever its case; Shift comes only from S-.
        if (c >= 'A' && c <= 'Z' && (m.ctrl || m.alt)) c = char(c - 'A' + 'a');
        if (auto key = character_key(c)) {
            codes = key->first;
            // Shift can come from the prefix or from the character itself: "<S-1>" and "<!>" both
            // give 0x0221.
            m.shift = m.shift || key->second;
        }
    } else {
        for (const NamedKey& k : kNamedKeys)
            if (same_name(content, k.name)) codes = k.codes;
    }
    if (!codes) bad_item(item, "unknown key");
    uint16_t code = code_with(*codes, m);
    // A 0 in the tables would otherwise be queued as if it were a key; "<C-1>" ends here.
    if (code == 0) bad_item(item, "that combination gives no key code");
    return code;
}

// Leaves the kind at the default that ScriptItem gives it.
ScriptItem key_item(uint16_t code) {
    ScriptItem item;
    item.key = code;
    return item;
}

}  // namespace

// Returns the items in script order, or throws at the first bad one. "Hi<Enter><wait 1.5>" gives
// the keys 0x2348, 0x1769 and 0x1C0D and a wait of one and a half seconds.
std::vector<ScriptItem> parse_script(const std::string& text) {
    // A NUL would cut a file name short where the system reads it.
    if (size_t nul = text.find('\0'); nul != std::string::npos)
        throw HostError("the script holds a NUL byte (character " + std::to_string(nul + 1) +
                        "): a script is text; remove it");
    std::vector<ScriptItem> items;
    pc::Nanos total_wait = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Line breaks only lay out the script and type nothing; the Enter key has to be written as
        // "<Enter>".
        if (c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c != '<') {
            auto key = character_key(c);
            if (!key) {
                char hex[8];
                // Without the cast to unsigned char, a byte from 80h up could be sign-extended and
                // print as eight digits.
                std::snprintf(hex, sizeof hex, "0x%02X", unsigned((unsigned char)c));
                bad_item(hex, "no key of a US keyboard types this character");
            }
            // No check for 0 is needed, since every character key has a plain and a shifted code.
            items.push_back(key_item(code_with(key->first, {key->second, false, false})));
            ++i;
            continue;
        }
        size_t close = text.find('>', i + 1);
        // "<A->>": Alt and the '>' key.
        if (close != std::string::npos && close > i + 1 && text[close - 1] == '-' && close + 1 < text.size() &&
            text[close + 1] == '>')
            ++close;
        // The unclosed item could run to the end of the script, so the message quotes 20
        // characters at most.
        if (close == std::string::npos) bad_item(std::string_view(text).substr(i, 20), "no closing '>'");
        std::string_view item = std::string_view(text).substr(i, close - i + 1);
        std::string_view content = item.substr(1, item.size() - 2);
        if (content.empty()) bad_item(item, "empty");
        if (auto action = parse_action(item, content)) {
            // Every due time the player computes stays within the PC's clock.
            total_wait += action->wait;
            // Tested after each addition, so the sum never passes the limit by more than one wait.
            if (total_wait > kMaxScriptTime)
                bad_item(item, "the script's waits add up to more than " + std::to_string(kMaxScriptSeconds) +
                                   " seconds; shorten them");
            items.push_back(*action);
        }
        else
            items.push_back(key_item(parse_key(item, content)));
        i = close + 1;
    }
    return items;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptItem> items, pc::Nanos start)
    : items_(std::move(items)), due_(start) {
    // With nothing to play, the due time is the one play leaves after the last item.
    if (finished()) due_ = pc::kNever;
}

// Plays every item that is due and returns at the first that has to wait, keeping next_ and due_
// for the following call.
void ScriptPlayer::play(pc::Machine& machine) {
    // Cleared on each call, so it is true afterwards only if this call stopped at a full keyboard.
    waiting_for_room_ = false;
    while (next_ < items_.size()) {
        const ScriptItem& item = items_[next_];
        if (item.kind == ScriptItem::Kind::wait) {
            // A wait only moves the due time of what follows, so waits of 1 and 2 seconds in a row
            // make 3. Comparing with the room left below kNever avoids an overflow in the
            // addition.
            due_ = item.wait > pc::kNever - due_ ? pc::kNever : due_ + item.wait;
            ++next_;
            continue;
        }
        if (machine.now() < due_) return;
        switch (item.kind) {
        case ScriptItem::Kind::key:
            // next_ stays on this key, so a full buffer delays it and the next call tries it
            // again; no key is dropped or overtaken.
            if (machine.keyboard.full()) {
                waiting_for_room_ = true;
                return;
            }
            machine.keyboard.push(item.key);
            break;
        case ScriptItem::Kind::shot: save_png(machine.vga, item.file); break;
        case ScriptItem::Kind::text: save_text(machine.vga, item.file); break;
        // Not reached, as waits are used up before the switch.
        case ScriptItem::Kind::wait: break;
        }
        // The next item counts from when this one happened.
        due_ = machine.now();
        ++next_;
    }
    due_ = pc::kNever;
}

}  // namespace host
