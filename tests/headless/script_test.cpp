/*
 * Checks how a script's text becomes a list of items, and how a player hands those items to a
 * simulated PC. The parsing tests compare codes, waits and file names with fixed tables, or catch
 * the HostError and look into its message. The playing tests hook a ScriptPlayer onto a Machine
 * and then work as a program would: a checkpoint lets due keys into the keyboard buffer, idling
 * lets the clock go on, and popping makes room. A machine left with nothing due ends in PowerOff,
 * which keeps a loop that waits for a key from running for ever.
 */
#include "host/headless/script.h"

#include <gtest/gtest.h>

#include <optional>

#include "host/host_error.h"

namespace {

using host::ScriptItem;
using Kind = ScriptItem::Kind;

// The check of the kind does not stop the loop, so an item of another kind fails the test and
// still adds its key field to the list.
std::vector<uint16_t> keys_of(const std::string& script) {
    std::vector<uint16_t> codes;
    for (const ScriptItem& item : host::parse_script(script)) {
        EXPECT_EQ(item.kind, Kind::key) << script;
        codes.push_back(item.key);
    }
    return codes;
}

// The high byte of a code is the key's scan code and the low byte its character: 'a' and 'A' share
// 0x1E and differ in 0x61 and 0x41. Keys without a character, such as F1 at 0x3B00, have 0 there.
TEST(Script, TypesKeysWithTheirBiosCodes) {
    struct Case {
        const char* script;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"a", {0x1E61}},       {"A", {0x1E41}},         {"qzm", {0x1071, 0x2C7A, 0x326D}},
        {"1!", {0x0231, 0x0221}}, {"0)", {0x0B30, 0x0B29}}, {" ", {0x3920}},
        {"\"~?", {0x2822, 0x297E, 0x353F}}, {"-_=+", {0x0C2D, 0x0C5F, 0x0D3D, 0x0D2B}},
        {"[]\\|", {0x1A5B, 0x1B5D, 0x2B5C, 0x2B7C}}, {";:',./>", {0x273B, 0x273A, 0x2827, 0x332C, 0x342E, 0x352F, 0x343E}},
        {"<lt>", {0x333C}},    {"<Space>", {0x3920}},   {"<Enter>", {0x1C0D}},
        {"<enter><ESC>", {0x1C0D, 0x011B}},             {"<Backspace>", {0x0E08}},
        {"<Tab><S-Tab>", {0x0F09, 0x0F00}},             {"<F1><F10>", {0x3B00, 0x4400}},
        {"<F11><F12>", {0x8500, 0x8600}},               {"<S-F5><C-F3><A-F1>", {0x5800, 0x6000, 0x6800}},
        {"<Left><Right><Up><Down>", {0x4B00, 0x4D00, 0x4800, 0x5000}},
        {"<Home><End><S-Left>", {0x4700, 0x4F00, 0x4B00}},
        {"<C-x><C-X><A-x><S-x>", {0x2D18, 0x2D18, 0x2D00, 0x2D58}},
        {"<C-c><C-2><C-6><C-->", {0x2E03, 0x0300, 0x071E, 0x0C1F}},
        // Alt before Ctrl before Shift.
        {"<C-S-a><A-C-a><S-1><A-1><S->>", {0x1E01, 0x1E00, 0x0221, 0x7800, 0x343E}},
        {"<C-Enter><C-Backspace>", {0x1C0A, 0x0E7F}},
        // Line breaks only lay a script file out.
        {"a\nb\r\n", {0x1E61, 0x3062}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.script), c.codes) << c.script;
}

TEST(Script, ReadsActionsInOrder) {
    auto items = host::parse_script("<wait 1.5>x<shot out/s.png><TEXT  t 1.txt ><wait 0.25><wait 2>");
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].kind, Kind::wait);
    EXPECT_EQ(items[0].wait, 1'500'000'000);
    EXPECT_EQ(items[1].key, 0x2D78);
    EXPECT_EQ(items[2].kind, Kind::shot);
    EXPECT_EQ(items[2].file, "out/s.png");
    EXPECT_EQ(items[3].kind, Kind::text);
    EXPECT_EQ(items[3].file, "t 1.txt");
    EXPECT_EQ(items[4].wait, 250'000'000);
    EXPECT_EQ(items[5].wait, 2'000'000'000);
    EXPECT_TRUE(host::parse_script("").empty());
}

// The message must quote the refused item as written, or give the byte in hex where it could not
// be shown, as for a tab.
TEST(Script, BadItemsAreNamedInTheMessage) {
    struct Case {
        const char* script;
        const char* named;
    } cases[] = {
        {"ab<Bogus>", "<Bogus>"},   {"<wait>", "<wait>"},          {"<wait -1>", "<wait -1>"},
        {"<wait 1e3>", "<wait 1e3>"}, {"<wait 1.2.3>", "<wait 1.2.3>"}, {"<wait 2000000>", "<wait 2000000>"},
        {"<shot  >", "<shot  >"},   {"<Enter", "<Enter"},          {"<>", "<>"},
        {"<X-a>", "<X-a>"},         {"<A-Esc>", "<A-Esc>"},        {"<C-1>", "<C-1>"},
        {"<jump 3>", "<jump 3>"},   {"\t", "0x09"},                {"\xE9", "0xE9"},
    };
    for (const Case& c : cases) {
        try {
            host::parse_script(c.script);
            ADD_FAILURE() << "accepted " << c.script;
        } catch (const host::HostError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            // A message with a line break would spoil the single line that the executable prints
            // for an error.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// Numbers of any length that the syntax accepts: taken to the nanosecond,
// or refused; never an exception of the number conversion.
TEST(Script, WaitsOfAnyLengthAreTakenOrRefused) {
    // Long enough to leave the range of a double: 320 zeros after the point put the 1 at 1e-321,
    // below the smallest normal value, just as 1 with 309 zeros is above the largest, about
    // 1.8e308. As leading zeros they must not change 2.5.
    const std::string zeros(320, '0');
    struct Case {
        std::string script;
        std::optional<pc::Nanos> wait;  // nullopt: refused
    } cases[] = {
        {"<wait 1" + std::string(309, '0') + ">", std::nullopt},
        {"<wait 0." + zeros + "1>", 0},
        {"<wait " + zeros + "2.5>", 2'500'000'000},
        {"<wait 1000000>", pc::Nanos(1'000'000) * pc::kNanosPerSecond},
        {"<wait 1000000.000000001>", std::nullopt},
        {"<wait 0.0000000015>", 2},
        {"<wait 0.0000000014999>", 1},
        {"<wait 7.>", 7'000'000'000},
        {"<wait .25>", 250'000'000},
    };
    // A fraction of a nanosecond is rounded to the nearest, a half upwards: 1.5 ns gives 2 and
    // 1.4999 ns gives 1. A million seconds exactly is taken, and one nanosecond more is refused.
    for (const Case& c : cases) {
        try {
            auto items = host::parse_script(c.script);
            ASSERT_TRUE(c.wait.has_value()) << "accepted " << c.script.substr(0, 40);
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].wait, *c.wait) << c.script.substr(0, 40);
        } catch (const host::HostError& e) {
            EXPECT_FALSE(c.wait.has_value()) << e.what();
            EXPECT_NE(std::string(e.what()).find("longer than a million seconds"), std::string::npos) << e.what();
        }
    }
}

// The player adds the waits up in the PC's clock: a script whose waits add
// up past the stated bound is refused, naming the wait that passes it.
TEST(Script, WaitsAddUpToAtMostTheStatedBound) {
    // Each round adds two items, a key and a wait, hence twice the number of rounds in the size
    // expected.
    std::string at_bound, past_bound;
    for (int64_t i = 0; i < host::kMaxScriptSeconds / 1'000'000; ++i) at_bound += "a<wait 1000000>";
    EXPECT_EQ(host::parse_script(at_bound).size(), size_t(2 * host::kMaxScriptSeconds / 1'000'000));
    // 9300 waits of a million seconds are 9.3e18 ns, more than the 9.22e18 or so that a signed
    // 64-bit count holds, though each wait is allowed by itself.
    for (int i = 0; i < 9300; ++i) past_bound += "<wait 1000000>";
    try {
        host::parse_script(past_bound + "x");
        ADD_FAILURE() << "accepted 9300 waits of a million seconds";
    } catch (const host::HostError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("<wait 1000000>"), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(host::kMaxScriptSeconds)), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(Script, NulByteIsRefused) {
    // The lengths are given because a string built from the bare literal would end at its first
    // NUL, and the parser would never see it.
    for (const std::string& script : {std::string("<shot a\0b.png>", 15), std::string("ab\0", 3)}) {
        try {
            host::parse_script(script);
            ADD_FAILURE() << "accepted a NUL byte";
        } catch (const host::HostError& e) {
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
        }
    }
}

// The times at which a program that polls for keys as kbhit does (a
// checkpoint, then the buffer) and takes each at once sees them.
std::vector<pc::Nanos> key_times(const std::string& script, size_t count) {
    // The count must be the number of keys in the script: asking for more ends in PowerOff, and
    // with fewer the player is not finished at the end.
    pc::Machine m;
    host::ScriptPlayer player(host::parse_script(script));
    m.add_hook(&player);
    std::vector<pc::Nanos> times;
    while (times.size() < count) {
        for (m.checkpoint(); !m.keyboard.has_key(); m.checkpoint()) m.idle();
        m.keyboard.pop();
        times.push_back(m.now());
    }
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.next_event(), pc::kNever);
    return times;
}

TEST(Script, ItemsComeAtTheirTimeOnTheSimulatedClock) {
    EXPECT_EQ(key_times("ab", 2), (std::vector<pc::Nanos>{0, 0}));
    // Waits in a row add up, and each counts from the item before it.
    EXPECT_EQ(key_times("<wait 0.25>a<wait 0.5><wait 0.25>b<wait 2>c", 3),
              (std::vector<pc::Nanos>{250'000'000, 1'000'000'000, 3'000'000'000}));
}

TEST(Script, UsedUpScriptLeavesTheKeyboardSilent) {
    pc::Machine m;
    host::ScriptPlayer player(host::parse_script("x"));
    m.add_hook(&player);
    m.checkpoint();
    m.keyboard.pop();
    try {
        // The only key has been taken, so idling finds nothing due and throws instead of
        // returning.
        for (m.checkpoint(); !m.keyboard.has_key(); m.checkpoint()) m.idle();
        ADD_FAILURE() << "a key came from nowhere";
    } catch (const pc::PowerOff& e) {
        EXPECT_EQ(e.status, 3);
        EXPECT_NE(e.reason.find("nothing more can happen"), std::string::npos);
    }
}

// The buffer holds 15 keys, so of the 17 letters 'a' to 'o' go in and 'p' and 'q' have to wait.
TEST(Script, KeyWaitsForRoomInTheBuffer) {
    pc::Machine m;
    auto& clock = dynamic_cast<pc::SimulatedClock&>(m.clock());
    host::ScriptPlayer player(host::parse_script("abcdefghijklmnopq<wait 1>z"));
    m.add_hook(&player);
    m.checkpoint();
    ASSERT_TRUE(m.keyboard.full());
    // Only the program can make room, so a simulated clock has nowhere to go.
    EXPECT_EQ(player.next_event(), pc::kNever);

    // Moving the clock while the buffer is full shows what the last wait counts from: the moment
    // 'q' really goes in, 5 s, and not the script's start, which would make 'z' due at 1 s.
    clock.set(pc::seconds(5));
    EXPECT_EQ(m.keyboard.pop(), 0x1E61);
    EXPECT_EQ(m.keyboard.pop(), 0x3062);
    m.checkpoint();
    // 'p' and 'q' went in at 5 s; 'z' comes a second after 'q'.
    EXPECT_TRUE(m.keyboard.full());
    EXPECT_EQ(player.next_event(), pc::seconds(6));
    std::vector<uint16_t> rest;
    while (m.keyboard.has_key()) rest.push_back(m.keyboard.pop());
    EXPECT_EQ(rest.back(), 0x1071);
    // 'c' to 'q': the 13 keys left after two were taken, and the two that came late.
    EXPECT_EQ(rest.size(), 15u);
    m.wait_until(pc::seconds(6));
    ASSERT_TRUE(m.keyboard.has_key());
    EXPECT_EQ(m.keyboard.pop(), 0x2C7A);
}

}  // namespace
