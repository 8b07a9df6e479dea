/*
 * Turns a script's text into a list of items and plays that list against the machine's clock.
 * Parsing refuses the whole text at the first bad item, so nothing is typed from a script with an
 * error further on. Keys become BIOS codes there, which leaves the player only times, codes and
 * file names. The player keeps one position and one due time: waits push the due time on, and
 * other items happen once the clock has reached it.
 */
#include "host/headless/script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/pc/bios_keys.h"
#include "host/host_error.h"
#include "host/headless/screenshot.h"

namespace host {

namespace {

// The keys a script names, by their position on the US board.
struct NamedKey {
    std::string_view name;
    uint8_t scan;
    bool extended = false;  // the grey cursor block
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", 0x1C},      {"Esc", 0x01},        {"Space", 0x39},     {"Backspace", 0x0E},
    {"Tab", 0x0F},        {"F1", 0x3B},         {"F2", 0x3C},        {"F3", 0x3D},
    {"F4", 0x3E},         {"F5", 0x3F},         {"F6", 0x40},        {"F7", 0x41},
    {"F8", 0x42},         {"F9", 0x43},         {"F10", 0x44},       {"F11", 0x57},
    {"F12", 0x58},        {"Left", 0x4B, true}, {"Right", 0x4D, true}, {"Up", 0x48, true},
    {"Down", 0x50, true}, {"Home", 0x47, true}, {"End", 0x4F, true}, {"PgUp", 0x49, true},
    {"PgDn", 0x51, true}, {"Ins", 0x52, true},  {"Del", 0x53, true},
};

constexpr pc::Nanos kMaxWait = pc::Nanos(1'000'000) * pc::kNanosPerSecond;
// Both ends are given, so the lengths must match as well: "F1" is not "F10". The casts keep
// tolower from a negative char, for which it is undefined.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

[[noreturn]] void bad_item(std::string_view item, const std::string& why) {
    throw HostError("bad script item " + std::string(item) + ": " + why);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Read digit by digit, exact to the nanosecond (the tenth decimal rounds),
// so that every number the syntax accepts, however many digits it has, is
// either a wait or refused.
pc::Nanos parse_wait(std::string_view item, std::string_view number) {
    // From here on the text is digits with at most one dot, so subtracting '0' below is valid.
    // "5." and ".5" both pass.
    if (!plain_decimal(number)) bad_item(item, "the wait is not a number of seconds");
    size_t dot = number.find('.');
    std::string_view whole = number.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    constexpr size_t kMaxWholeDigits = 7;  // a million seconds and a little more
    // Counted without leading zeros, so "00000000001" is still one second. Seven digits keep the
    // product with kNanosPerSecond near 10^16 at most, well inside 63 bits.
    if (whole.size() > kMaxWholeDigits) bad_item(item, "the wait is longer than a million seconds");
    pc::Nanos seconds = 0;
    for (char c : whole) seconds = seconds * 10 + (c - '0');
    pc::Nanos nanos = 0;
    // A short fraction is filled up with zeros to nine digits: ".5" gives 500000000.
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // May carry into a full second: ".9999999995" makes nanos 1000000000, which the sum below
    // takes as it is.
    if (fraction.size() > 9 && fraction[9] >= '5') ++nanos;
    pc::Nanos wait = seconds * pc::kNanosPerSecond + nanos;
    // Seven digits still let 9999999 through; this is the exact limit.
    if (wait > kMaxWait) bad_item(item, "the wait is longer than a million seconds");
    return wait;
}

// An action with its argument, "wait 1.5": nullopt when `content` is a key.
std::optional<ScriptItem> parse_action(std::string_view item, std::string_view content) {
    // The first blank parts the action from its argument, so a file name may hold blanks of its
    // own. Without a blank the content can only be a key, unless it is an action's bare name.
    size_t space = content.find_first_of(" \t");
    if (space == std::string_view::npos) {
        if (same_name(content, "wait") || same_name(content, "shot") || same_name(content, "text"))
            bad_item(item, "the " + std::string(content) + " needs an argument");
        return std::nullopt;
    }
    std::string_view word = content.substr(0, space);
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

// Strips the modifiers from the front, finds the key and asks the US table for the code of the two
// together. "C-S-x" becomes "S-x", then "x". Content of two characters is not stripped any more,
// so "C-" is looked up as a name and refused.
uint16_t parse_key(std::string_view item, std::string_view content) {
    ShiftState m;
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
        content.remove_prefix(2);
    }
    const BiosKey* key = nullptr;
    if (content.size() == 1) {
        char c = content[0];
        // A letter names its key whatever its case; Shift comes only from S-.
        if (c >= 'A' && c <= 'Z' && (m.ctrl || m.alt)) c = char(c - 'A' + 'a');
        // The character may bring its own Shift: "<A-!>" is Alt and Shift with the 1 key.
        if (auto typing = us_key_typing(c)) {
            key = typing->key;
            m.shift = m.shift || typing->shift;
        }
    } else if (same_name(content, "lt")) {
        // '<' itself would open an item.
        auto typing = us_key_typing('<');
        key = typing->key;
        m.shift = true;
    } else {
        for (const NamedKey& k : kNamedKeys)
            if (same_name(content, k.name)) key = us_key(k.scan, k.extended);
    }
    if (!key) bad_item(item, "unknown key");
    auto code = us_code(*key, m);
    if (!code) bad_item(item, "that combination gives no key code");
    return *code;
}

ScriptItem key_item(uint16_t code) {
    ScriptItem item;
    item.key = code;
    return item;
}

}  // namespace

// Each pass of the loop takes one line break, one plain character or one bracketed item, and moves
// i past it. Actions are tried before keys, as only they hold a blank.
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
        if (c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c != '<') {
            auto typing = us_key_typing(c);
            if (!typing) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", unsigned((unsigned char)c));
                bad_item(hex, "no key of a US keyboard types this character");
            }
            // Only the character's own Shift is set, so capitals and upper signs come out as
            // typed.
            items.push_back(key_item(*us_code(*typing->key, {.shift = typing->shift})));
            ++i;
            continue;
        }
        size_t close = text.find('>', i + 1);
        // "<A->>": Alt and the '>' key.
        if (close != std::string::npos && close > i + 1 && text[close - 1] == '-' && close + 1 < text.size() &&
            text[close + 1] == '>')
            ++close;
        // The rest of the script may be long, so the message quotes 20 characters at most.
        if (close == std::string::npos) bad_item(std::string_view(text).substr(i, 20), "no closing '>'");
        std::string_view item = std::string_view(text).substr(i, close - i + 1);
        std::string_view content = item.substr(1, item.size() - 2);
        if (content.empty()) bad_item(item, "empty");
        if (auto action = parse_action(item, content)) {
            // Every due time the player computes stays within the PC's clock.
            total_wait += action->wait;
            // Checked after every addition, so the sum exceeds the limit by one wait at most and
            // cannot overflow. Shots and texts add their default of 0.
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
    // An empty script has nothing due, and its checkpoints end at the one comparison.
    if (finished()) due_ = pc::kNever;
}

// Plays every item that is due and returns at the first that is not, or at a key that finds no
// room. next_ moves on only after an item has happened, so the item it stopped at is tried again
// at a later call.
void ScriptPlayer::play(pc::Machine& machine) {
    waiting_for_room_ = false;
    while (next_ < items_.size()) {
        const ScriptItem& item = items_[next_];
        if (item.kind == ScriptItem::Kind::wait) {
            // Added to the due time and not to the present, so waits in a row add up however late
            // the checkpoint comes: after an item at 10 s, waits of 1 and 2 s make 13 s. A sum
            // past the clock's range becomes kNever.
            due_ = item.wait > pc::kNever - due_ ? pc::kNever : due_ + item.wait;
            ++next_;
            continue;
        }
        if (machine.now() < due_) return;
        switch (item.kind) {
        case ScriptItem::Kind::key:
            // due_ stays in the past here, so each later checkpoint tries the key again, while
            // next_event reports kNever.
            if (!machine.type_key(item.key)) {
                waiting_for_room_ = true;
                return;
            }
            break;
        // The picture the machine publishes, the window's own.
        case ScriptItem::Kind::shot: save_png(machine.screen_shot(), item.file); break;
        case ScriptItem::Kind::text: save_text(machine.vga, item.file); break;
        case ScriptItem::Kind::wait: break;
        }
        // The next item counts from when this one happened.
        due_ = machine.now();
        ++next_;
    }
    due_ = pc::kNever;
}

// The text must hold a digit: "" and "." are refused, and so is a second dot, as in "1.2.3".
bool plain_decimal(std::string_view text) {
    bool digits = false, dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits;
}

}  // namespace host
