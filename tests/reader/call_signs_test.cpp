#include "station/reader/call_signs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using host::CallHeard;
using host::CallSignSpotter;
using host::ReadLine;

// A line read with full confidence, except where `unsure` has a '?' (read
// at confidence 0.2) or a '~' (0.7: sure, but not as sure as a character
// read in one copy alone must be).
ReadLine read_line(const std::string& text, const std::string& unsure = "", int64_t start_s = 0,
                   double tone_hz = 857.8) {
    ReadLine line;
    line.start = host::TapeTime{start_s * 1'000'000'000LL, false};
    line.tone_hz = tone_hz;
    line.text = text;
    for (size_t i = 0; i < text.size(); ++i) {
        const char u = i < unsure.size() ? unsure[i] : ' ';
        line.confidence.push_back(u == '?' ? 0.2f : u == '~' ? 0.7f : 1.0f);
    }
    return line;
}

std::vector<std::string> calls(const std::vector<CallHeard>& heard) {
    std::vector<std::string> out;
    for (const CallHeard& h : heard) out.push_back(h.call);
    return out;
}

std::vector<std::string> calls_in(const std::string& text, const std::string& unsure = "") {
    CallSignSpotter spotter;
    return calls(spotter.heard(read_line(text, unsure)));
}

TEST(CallSignShape, PrefixDigitSuffixAndPortableDesignators) {
    struct Case {
        const char* word;
        bool call;
    };
    const Case cases[] = {
        {"W1AW", true},      {"AB1CD", true},     {"DL1ABC", true},   {"K1A", true},       {"9A1AA", true},
        {"2E0ABC", true},    {"3DA0XY", true},    {"A61AB", true},    {"4U1ITU", true},    {"VP2EAB", true},
        {"W1AW/P", true},    {"W1AW/MM", true},   {"W1AW/AM", true},  {"W1AW/QRP", true},  {"W1AW/7", true},
        {"DL/W1AW", true},   {"VE3/W1AW", true},  {"DL/W1AW/P", true},
        {"DE", false},       {"CQ", false},       {"PSE", false},     {"1234", false},     {"W1", false},
        {"1AW", false},      {"ABC1D", false},    {"W1ABCDE", false}, {"W1A2", false},     {"W1AW/", false},
        {"/W1AW", false},    {"W1AW/XYZ", false}, {"W1AW//P", false}, {"A/B/C/D", false},  {"W_AW", false},
        {"W1AW.", false},    {"", false},         {"/", false},       {"DL/W1AW/P/P", false},
    };
    for (const Case& c : cases) EXPECT_EQ(host::has_call_sign_shape(c.word), c.call) << c.word;
}

TEST(CallSignShape, BaseCallDropsPrefixAndDesignator) {
    EXPECT_EQ(host::base_call("DL/W1AW/P"), "W1AW");
    EXPECT_EQ(host::base_call("W1AW/MM"), "W1AW");
    EXPECT_EQ(host::base_call("VE3/W1AW"), "W1AW");
    EXPECT_EQ(host::base_call("W1AW"), "W1AW");
}

TEST(CallSignSpotter, ReportsThePatternsACorruptedReadRarelyMakes) {
    struct Case {
        const char* text;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"CQ CQ DE AB1CD AB1CD K", {"AB1CD"}},
        {"W1AW DE AB1CD K", {"AB1CD"}},            // the one called is not heard
        {"W1AW DE AB1CD", {}},                     // perhaps cut by the line's end
        {"CQ TEST AB1CD AB1CD", {"AB1CD"}},
        {"AB1CD HERE OP JOE QTH BOSTON AB1CD", {"AB1CD"}},
        {"DE DL/W1AW/P DL/W1AW/P K", {"DL/W1AW/P"}},
        {"W1AW DE AB1CD AB1CD K", {"AB1CD"}},      // one report however many patterns
        {"CQ CQ DE AB1CD K", {}},                  // once, and not after a call: no check it was read right
        {"DE AB1CD AB1CE", {}},                    // two reads that differ
        {"QRZ DE AB1CD", {}},
        {"UR RST 599 599", {}},                    // repeated, but no call's shape
        {"TNX W1AW TNX W1AW", {"W1AW"}},
    };
    for (const Case& c : cases) EXPECT_EQ(calls_in(c.text), c.heard) << c.text;
}

TEST(CallSignSpotter, ACharacterReadUnsurelyOrNotAtAllMakesNoPartOfACall) {
    struct Case {
        const char* text;
        const char* unsure;  // '?': read at confidence 0.2
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        // One copy fills in what the other could not read, after DE or CQ.
        {"DE AB1CD AB1CD", "           ?  ", {"AB1CD"}},
        {"CQ CQ AB1CD AB1_D K", "", {"AB1CD"}},
        {"DE A_1CD AB1_D", "", {"AB1CD"}},
        {"DE AB1CD AB1CD", "    ?      ?  ", {"AB1CD"}},
        // Not where neither copy was sure of a character, nor where both
        // were and differ, nor for more than two characters from one copy.
        {"DE AB1_D AB1_D", "", {}},
        {"DE AB1CD AB1_D", "      ~", {}},
        {"DE AB1CD AB1CD", "      ~", {"AB1CD"}},
        {"DE AB1CD AB1CD", "     ?     ?  ", {}},
        {"DE AB1CD AB1XD", "          ?   ", {}},
        {"DE AB1CD AB1XD", "", {}},
        {"DE AB1CD AB1XD", "      ?    ", {}},      // read as two characters: no call, however unsure one was
        {"DE A__CD AB1__", "", {}},
        // Not without DE or CQ before the copies, nor when DE is unsure.
        {"QRZ AB1CD AB1_D", "", {}},
        {"DE AB1CD AB1CD", "?           ?", {}},
        // The other patterns need every character of the call sure.
        {"W1AW DE AB1CD K", "     ?", {}},
        {"W1AW DE AB1CD K", "          ?", {}},
        {"AB1CD TNX AB1_D", "", {}},
        // Unsure elsewhere in the line does not matter.
        {"CQ DE AB1CD AB1CD K", "?? ??            ?", {"AB1CD"}},
    };
    for (const Case& c : cases) EXPECT_EQ(calls_in(c.text, c.unsure), c.heard) << c.text << " / " << c.unsure;
    // A confidence list shorter than the text counts as unsure.
    ReadLine line = read_line("DE AB1CD AB1CD");
    line.confidence.resize(7);
    CallSignSpotter spotter;
    EXPECT_TRUE(spotter.heard(line).empty());
}

TEST(CallSignSpotter, ACallCutByTheLineEndIsHeardInTheNextLineOnce) {
    CallSignSpotter spotter;
    EXPECT_TRUE(spotter.heard(read_line("CQ CQ DE AB1", "", 100)).empty());
    const std::vector<CallHeard> heard = spotter.heard(read_line("CD AB1CD K   ", "", 117));
    ASSERT_EQ(calls(heard), std::vector<std::string>{"AB1CD"});
    // Heard in the two lines joined, from the first one's start.
    EXPECT_EQ(heard[0].line, "CQ CQ DE AB1CD AB1CD K   ");
    EXPECT_EQ(heard[0].time.ns, 100'000'000'000LL);
    // The next line does not hear it again from the previous one alone.
    EXPECT_TRUE(spotter.heard(read_line("PSE K", "", 134)).empty());
    // A call read once after DE is not heard while it ends the line: the
    // line's end may have cut a longer one.
    EXPECT_TRUE(spotter.heard(read_line("W1AW DE B1G", "", 151)).empty());
    EXPECT_EQ(calls(spotter.heard(read_line("B K", "", 168))), std::vector<std::string>{"B1GB"});
}

TEST(CallSignSpotter, AHearingWhollyInOneLineKeepsThatLine) {
    CallSignSpotter spotter;
    spotter.heard(read_line("QRL? ", "", 10));
    const std::vector<CallHeard> heard = spotter.heard(read_line("CQ DE AB1CD AB1CD K", "", 27));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].line, "CQ DE AB1CD AB1CD K");
    EXPECT_EQ(heard[0].time.ns, 27'000'000'000LL);
    EXPECT_EQ(heard[0].tone_hz, 857.8);
}

TEST(CallSignSpotter, EachSignalsLinesAreJoinedWithTheirOwnAndOnlyWhenTheyFollow) {
    CallSignSpotter spotter;
    // Two signals interleaved, as the skimmer hands them on; the second
    // drifts by 30 Hz.
    EXPECT_TRUE(spotter.heard(read_line("CQ DE AB1CD AB", "", 0, 857.8)).empty());
    EXPECT_TRUE(spotter.heard(read_line("CQ DE W1AW W1", "", 1, 1500.0)).empty());
    EXPECT_EQ(calls(spotter.heard(read_line("AW K", "", 18, 1530.0))), std::vector<std::string>{"W1AW"});
    EXPECT_EQ(calls(spotter.heard(read_line("1CD K", "", 17, 857.8))), std::vector<std::string>{"AB1CD"});
    // Another dial, or a line long after, is not joined.
    ReadLine other_dial = read_line("CQ DE K1ABC K1A", "", 40, 857.8);
    other_dial.dial_hz = 14'063'000;
    EXPECT_TRUE(spotter.heard(other_dial).empty());
    EXPECT_TRUE(spotter.heard(read_line("BC K", "", 57, 857.8)).empty());
    EXPECT_TRUE(spotter.heard(read_line("DE AB1CD AB", "", 100, 857.8)).empty());
    EXPECT_TRUE(spotter.heard(read_line("1CD K", "", 150, 857.8)).empty());
}

// Random text of the transmitter's character set, every character read
// surely: the worst a noisy read can be. Ten hours of it (2.5 characters a
// second, a tape line about 42 of them) must make no call.
TEST(CallSignSpotter, TenHoursOfRandomSureTextMakeNoCall) {
    const std::string charset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,/?+-=~      ";
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(0, charset.size() - 1);
    CallSignSpotter spotter;
    constexpr int kLineChars = 42;
    constexpr int kLines = 10 * 3600 * 5 / 2 / kLineChars;
    std::vector<std::string> false_calls;
    for (int n = 0; n < kLines; ++n) {
        std::string text;
        for (int i = 0; i < kLineChars; ++i) text += charset[pick(random)];
        for (const CallHeard& h : spotter.heard(read_line(text, "", n * 17))) false_calls.push_back(h.call + " in " + h.line);
    }
    EXPECT_TRUE(false_calls.empty()) << false_calls.size() << " false calls, first: " << false_calls.front();
}

// A call sent as "CQ CQ DE AB1CD AB1CD K" read with one character in 20
// replaced by another, surely (far worse than a reader that marks what it
// is unsure of): a call that was not sent only where both copies of it
// were read wrong the same way, about once in 2000 sendings, and most
// sendings still heard.
TEST(CallSignSpotter, ACorruptedReadMakesNoOtherCall) {
    const std::string charset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,/?+-=~ ";
    std::mt19937 random(777);
    std::uniform_int_distribution<size_t> pick(0, charset.size() - 1);
    std::bernoulli_distribution corrupt(0.05);
    CallSignSpotter spotter;
    int heard = 0, wrong = 0;
    constexpr int kSendings = 5000;
    for (int n = 0; n < kSendings; ++n) {
        std::string text = "CQ CQ DE AB1CD AB1CD K ";
        for (char& c : text)
            if (corrupt(random)) c = charset[pick(random)];
        for (const CallHeard& h : spotter.heard(read_line(text, "", n * 17))) {
            (h.call == "AB1CD" ? heard : wrong)++;
        }
    }
    EXPECT_LE(wrong, kSendings / 1000) << wrong << " wrong calls";
    // Both copies whole: 0.95^10, about 60 % (more with the previous line's).
    EXPECT_GT(heard, kSendings / 2);
}

}  // namespace

namespace {

// A reader that marks what it misreads: one character in 50 (2 %, twice
// the error the reader may make at +3 dB) read as '_' or at low
// confidence. Sendings of "CQ CQ DE AB1CD AB1CD K", each on a line of its
// own: at least 95 % heard, as AB1CD and nothing else.
TEST(CallSignSpotter, AReadThatMarksItsErrorsStillHearsTheCall) {
    std::mt19937 random(4242);
    std::bernoulli_distribution misread(0.02);
    std::bernoulli_distribution blank(0.5);
    CallSignSpotter spotter;
    int heard = 0, wrong = 0;
    constexpr int kSendings = 5000;
    for (int n = 0; n < kSendings; ++n) {
        std::string text = "CQ CQ DE AB1CD AB1CD K ", unsure(text.size(), ' ');
        for (size_t i = 0; i < text.size(); ++i)
            if (misread(random)) (blank(random) ? text[i] : unsure[i]) = '_';
        for (char& c : unsure) c = c == '_' ? '?' : c;
        // A minute apart, so that no sending is helped by the one before it.
        for (const CallHeard& h : spotter.heard(read_line(text, unsure, n * 60))) (h.call == "AB1CD" ? heard : wrong)++;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(heard, kSendings * 95 / 100) << heard << " of " << kSendings;
}

}  // namespace
