// The recognizer on stand-in stations, through the input jack's resampling
// at the receiver's rate, as the card takes the audio.
#include <gtest/gtest.h>

#include "reader/reading_check.h"
#include "support/run.h"

namespace {

struct Case {
    const char* font;  // nullptr: the program's own; "x11:NAME" an X11 bitmap face
    bool proportional;
    double ppm;
    double snr_db;
    double most_wrong;  // characters wrong for each sent, by edit distance
};

TEST(Recognizer, ReadsTheProgramsOwnFontAndStandInStationsAtAComfortableSnr) {
    support::TempDir dir;
    const Case cases[] = {
        {nullptr, false, 0, 6, 0.01},
        {"Lat15-VGA14", true, 300, 6, 0.02},
        {"Lat15-Fixed14", false, -300, 6, 0.02},
        {"Lat15-TerminusBold14", true, -300, 3, 0.02},
        // Held-out faces the bank was not built on, set in 14 rows: bounds a
        // little above what the reader manages on them today.
        {"x11:7x14", true, 300, 10, 0.1},
        {"x11:8x13", false, -300, 6, 0.1},
    };
    for (const Case& c : cases) {
        const std::string name = c.font ? c.font : "";
        const hell::StationFont font = name.empty()                ? hell::own_station_font()
                                       : name.rfind("x11:", 0) == 0 ? hell::x11_station_font(name.substr(4), c.proportional)
                                                                    : hell::console_station_font(name, c.proportional);
        const std::string sent = hell::random_text(400, 11);
        hell::Conditions conditions;
        conditions.snr_db = c.snr_db;
        conditions.ppm = c.ppm;
        const readercheck::Reading r = readercheck::read_station(font, sent, conditions, dir);
        EXPECT_LE(readercheck::error_rate(sent, r.text), c.most_wrong)
            << font.name << " at " << c.ppm << " ppm\nsent " << sent << "\nread " << r.text;
        ASSERT_EQ(r.text.size(), r.confidence.size());
    }
}

// The slant of a sender's clock far off and a start anywhere in the column
// (the text begins after silence of any length) read the same.
TEST(Recognizer, ReadsThroughSlantAndAnyVerticalPhase) {
    support::TempDir dir;
    const std::string sent = hell::random_text(300, 5);
    for (double ppm : {-1000.0, 1000.0})
        for (int phase_values : {3, 9}) {
            hell::Conditions c;
            c.snr_db = 10;
            c.ppm = ppm;
            c.late_values = phase_values;
            const readercheck::Reading r = readercheck::read_station(hell::own_station_font(), sent, c, dir);
            EXPECT_LE(readercheck::error_rate(sent, r.text), 0.01) << ppm << " ppm, " << phase_values
                                                                  << " values late\nread " << r.text;
        }
}

// A row of dots before the text, as some programs send, and a tone that
// fades by 10 dB and back every 8 s. The 60 dots read as a run of one
// character (dots, or '7' while the frame settles on them), which is left
// out as no text: at most a few characters where the frame moves from them
// to the text. The faded stretches lose about one character in twenty.
TEST(Recognizer, APreambleOfDotsAndFadingReadAsTheTextAndLittleElse) {
    support::TempDir dir;
    const std::string sent = hell::random_text(300, 9);
    struct Case {
        const char* what;
        int preamble_columns;
        double fade_db;
        double snr_db;
        double most_wrong;
    };
    for (const Case& k : {Case{"a pre-amble of dots", 120, 0, 10, 0.03}, Case{"fading", 0, 10, 12, 0.1}}) {
        for (const hell::StationFont& font : {hell::own_station_font(), hell::console_station_font("Lat15-VGA14", true)}) {
            hell::Conditions c;
            c.snr_db = k.snr_db;
            c.ppm = 200;
            c.preamble_columns = k.preamble_columns;
            c.fade_db = k.fade_db;
            c.fade_period_s = 8;
            const readercheck::Reading r = readercheck::read_station(font, sent, c, dir);
            EXPECT_LE(readercheck::error_rate(sent, r.text), k.most_wrong) << k.what << ", " << font.name << "\nread " << r.text;
        }
    }
}

// Text with a character five times over is text: only a longer run of one
// character is taken for a pattern and left out.
TEST(Recognizer, FiveOfOneCharacterAreTextAndALongerRunIsLeftOut) {
    support::TempDir dir;
    hell::Conditions c;
    c.snr_db = 10;
    const std::string kept = "QRV 73 EEEEE DE AB1CD 11111 K";
    readercheck::Reading r = readercheck::read_station(hell::own_station_font(), kept, c, dir);
    EXPECT_EQ(r.text, kept);
    r = readercheck::read_station(hell::own_station_font(), "CQ EEEEEEEEE DE AB1CD", c, dir);
    EXPECT_EQ(r.text, "CQ  DE AB1CD");
}

// Faces not in the bank, each heard with two of its characters side by
// side: 6x13's 8 is a known face's 8 with a row left out, and nearer a
// known B as it is; 9x15's Q is nearer a known O than any known Q, but its
// O is nearer still (and its 0 is a 0); 7x13B's B and Q are read unsurely
// at first. Once heard a few times, each is read as itself.
TEST(Recognizer, AStationsShapesAreReadAsTheCharactersTheyAreBesideOneAnother) {
    support::TempDir dir;
    const struct {
        const char* face;
        const char* pair;
    } cases[] = {{"6x13", "8B"}, {"9x15", "QO0"}, {"7x13B", "BQ"}};
    for (const auto& t : cases) {
        std::string sent;
        for (uint32_t k = 0; k < 40; ++k) sent += hell::random_text(6, 20 + k) + " " + t.pair + " ";
        hell::Conditions c;
        c.snr_db = 20;
        const readercheck::Reading r = readercheck::read_station(hell::x11_station_font(t.face, true), sent, c, dir);
        size_t pairs = 0;
        const std::string word = std::string(" ") + t.pair + " ";
        for (size_t at = r.text.size() / 2; (at = r.text.find(word, at)) != std::string::npos; ++at) ++pairs;
        EXPECT_GE(pairs, 18u) << t.face << ": " << t.pair << " of the last 20 sent\nsent " << sent
                              << "\nread " << r.text;
    }
}

// A face's shape that its character's known glyphs and another's score
// alike near, so that it is never read surely: 6x13's G, about as near a
// known C as any known G. Once heard a few times it is learned as what it
// reads as, and read as itself.
TEST(Recognizer, AShapeNeverReadSurelyIsLearnedAsTheCharacterItReadsAs) {
    support::TempDir dir;
    std::string sent;
    for (uint32_t k = 0; k < 40; ++k) sent += hell::random_text(6, 60 + k) + " G ";
    hell::Conditions c;
    c.snr_db = 20;
    const readercheck::Reading r = readercheck::read_station(hell::x11_station_font("6x13", true), sent, c, dir);
    size_t pairs = 0;
    for (size_t at = r.text.size() / 2; (at = r.text.find(" G ", at)) != std::string::npos; ++at) ++pairs;
    EXPECT_GE(pairs, 18u) << "G of the last 20 sent\nsent " << sent << "\nread " << r.text;
}

// Noise alone: whatever the reader makes of it, it does not claim to be sure.
TEST(Recognizer, NoiseAloneReadsAsNothingOrUnreadable) {
    support::TempDir dir;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        hell::Conditions c;
        c.snr_db = 0;
        c.amplitude = 0;
        c.seed = seed;
        // A minute of noise at the level a 0 dB signal of the usual
        // amplitude would bring.
        c.noise_reference = 8000;
        const readercheck::Reading r =
            readercheck::read_station(hell::own_station_font(), std::string(150, ' '), c, dir);
        for (size_t i = 0; i < r.text.size(); ++i) {
            if (r.text[i] == ' ') continue;
            EXPECT_EQ(r.text[i], '_') << "seed " << seed << ", read " << r.text;
            EXPECT_LT(r.confidence[i], 0.5f);
        }
    }
}

}  // namespace
