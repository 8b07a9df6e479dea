// What the machine publishes for its hosts: the screen as RGB rows with the
// rows that changed, the card's direction, and the dots painted.
#include "platform/pc/publication.h"

#include <gtest/gtest.h>

#include "card_fixture.h"
#include "platform/pc/machine.h"

namespace {

using pc::CardDirection;
using pc::Publication;
using pc::Vga;

pc::MachineConfig no_card() {
    pc::MachineConfig c;
    c.sound_card = false;
    return c;
}

struct Published {
    pc::Machine machine{no_card()};
    Publication& pub = machine.publication();
    pc::ScreenPicture picture;
    pc::SimulatedClock& clock() { return static_cast<pc::SimulatedClock&>(machine.clock()); }
    void at(pc::Nanos t) {
        clock().set(t);
        machine.checkpoint();
    }
    // Whether a take brings `row` as the only row changed, from dot `left`
    // up to (not with) dot `right`.
    testing::AssertionResult takes_only(int row, int left, int right) {
        if (!pub.take_screen(picture)) return testing::AssertionFailure() << "nothing to take";
        if (picture.changed.count() != 1 || !picture.changed[size_t(row)])
            return testing::AssertionFailure() << picture.changed.count() << " rows changed, row " << row
                                               << (picture.changed[size_t(row)] ? " among them" : " not among them");
        const int got_left = picture.changed_left[size_t(row)], got_right = picture.changed_right[size_t(row)];
        if (got_left != left || got_right != right)
            return testing::AssertionFailure() << "row " << row << " changed over " << got_left << ".." << got_right;
        return testing::AssertionSuccess();
    }
};

TEST(Publication, ScreenRowsComeRenderedOnlyWhenTheyChangeAndAtMostOncePerInterval) {
    Published p;
    p.pub.want_screen(true);
    p.at(0);
    ASSERT_TRUE(p.pub.take_screen(p.picture));
    EXPECT_TRUE(p.picture.changed.all()) << "the first look brings the whole screen";
    EXPECT_FALSE(p.pub.take_screen(p.picture)) << "nothing new";

    p.machine.vga.set_mode(Vga::Mode::graphics640x480);
    p.at(pc::ms(20));
    ASSERT_TRUE(p.pub.take_screen(p.picture));
    EXPECT_EQ(p.picture.mode, Vga::Mode::graphics640x480);

    // A dot in row 300, and one rewritten with its own colour in row 301:
    // only the row whose dots differ comes.
    p.machine.vga.set_pixel(10, 300, 14);
    p.machine.vga.set_pixel(10, 301, 0);
    p.at(pc::ms(30));  // within the interval: held back
    EXPECT_FALSE(p.pub.take_screen(p.picture));
    EXPECT_EQ(p.machine.publication().screen_due(), pc::ms(20) + Publication::kScreenLatest);
    p.at(pc::ms(20) + Publication::kScreenInterval);
    ASSERT_TRUE(p.takes_only(300, 10, 11));
    const std::array<uint32_t, 16> colours = p.machine.vga.rgb_colours();
    EXPECT_EQ(p.picture.row(300)[10], colours[14]);
    EXPECT_EQ(colours[14], 0xFFFF55u) << "yellow through the default palette and colour table";

    // Two publications before a take: the row's changes come as one stretch
    // from the leftmost to the rightmost, dots between them included.
    p.machine.vga.set_pixel(600, 300, 14);
    p.at(pc::ms(60));
    p.machine.vga.set_pixel(3, 300, 14);
    p.at(pc::ms(80));
    ASSERT_TRUE(p.takes_only(300, 3, 601));
    EXPECT_EQ(p.picture.row(300)[600], colours[14]);
    EXPECT_EQ(p.picture.row(300)[3], colours[14]);

    // A new colour table entry changes every row that shows it.
    p.machine.vga.set_dac(0, 0, 0, 63);
    p.at(pc::ms(100));
    ASSERT_TRUE(p.pub.take_screen(p.picture));
    EXPECT_EQ(p.picture.changed.count(), size_t(Vga::kHeight));
    EXPECT_EQ(p.picture.row(0)[0], 0x0000FFu);

    // After the whole screen, a dot is again a stretch of its own, in the
    // new colours; a dot set back to what was published brings nothing.
    p.machine.vga.set_pixel(200, 10, 14);
    p.machine.vga.set_pixel(3, 300, 14);
    p.at(pc::ms(120));
    ASSERT_TRUE(p.takes_only(10, 200, 201));
    EXPECT_EQ(p.picture.row(10)[200], p.machine.vga.rgb_colours()[14]);
    EXPECT_EQ(p.picture.row(10)[199], 0x0000FFu);
}

// Readers besides the taker each keep their own serial: each gets the rows
// published since its own last look, whatever the others took.
TEST(Publication, ReadersAtTheirOwnPaceGetTheRowsPublishedSinceTheirLastLook) {
    Published p;
    p.pub.want_screen(true);
    p.machine.vga.set_mode(Vga::Mode::graphics640x480);
    p.at(0);
    std::vector<uint32_t> fast, slow;
    std::bitset<Vga::kHeight> rows;
    uint64_t fast_serial = p.pub.screen_rows_since(~uint64_t(0), fast, rows);
    EXPECT_TRUE(rows.all()) << "the first look brings every row";
    uint64_t slow_serial = p.pub.screen_rows_since(~uint64_t(0), slow, rows);

    p.machine.vga.set_pixel(5, 100, 14);
    p.at(pc::ms(20));
    ASSERT_TRUE(p.pub.take_screen(p.picture));  // the window's take changes nothing for the readers
    fast_serial = p.pub.screen_rows_since(fast_serial, fast, rows);
    EXPECT_EQ(rows.count(), 1u);
    EXPECT_TRUE(rows[100]);
    EXPECT_EQ(fast_serial, p.pub.screen_serial());

    p.machine.vga.set_pixel(7, 200, 14);
    p.at(pc::ms(40));
    fast_serial = p.pub.screen_rows_since(fast_serial, fast, rows);
    EXPECT_EQ(rows.count(), 1u);
    EXPECT_TRUE(rows[200]);
    slow_serial = p.pub.screen_rows_since(slow_serial, slow, rows);
    EXPECT_EQ(rows.count(), 2u) << "the slow reader gets both rows";
    EXPECT_TRUE(rows[100] && rows[200]);
    EXPECT_EQ(slow, p.pub.screen_dots());
    EXPECT_EQ(fast, p.pub.screen_dots());
    p.pub.screen_rows_since(slow_serial, slow, rows);
    EXPECT_TRUE(rows.none()) << "nothing new";
}

TEST(Publication, TextModeCarriesTheCursorApartFromTheRows) {
    Published p;
    p.pub.want_screen(true);
    p.at(0);
    p.pub.take_screen(p.picture);
    p.machine.vga.set_cursor(7, 3);
    p.at(pc::ms(100));
    ASSERT_TRUE(p.pub.take_screen(p.picture));
    EXPECT_EQ(p.picture.changed.count(), 0u) << "the cursor is drawn by the reader";
    EXPECT_EQ(p.picture.cursor_column, 7);
    EXPECT_EQ(p.picture.cursor_row, 3);
    EXPECT_EQ(p.picture.cursor_rgb, 0xAAAAAAu) << "a blank cell's light grey";

    // The cursor takes its cell's foreground, as the BIOS cursor does.
    p.machine.vga.put(7, 3, {'A', 0x1E});
    p.at(pc::ms(200));
    ASSERT_TRUE(p.pub.take_screen(p.picture));
    EXPECT_EQ(p.picture.cursor_rgb, 0xFFFF55u);
}

// A script's shot: the screen published at that moment whether or not a
// host wants it, dot for dot what the VGA shows without its cursor, through
// every render the publication knows (whole screen, changed stretches, a
// new palette, the text screen).
TEST(Publication, AShotIsTheScreenAsTheVgaShowsItWithoutTheCursor) {
    Published p;
    Vga& vga = p.machine.vga;
    std::vector<uint32_t> shown;
    auto shot_is_the_vga = [&](const char* stage) {
        vga.render(shown, false);
        EXPECT_EQ(p.machine.screen_shot(), shown) << stage;
    };
    vga.put(0, 0, {'Z', 0x1E});
    vga.set_cursor(0, 0);
    shot_is_the_vga("text screen");
    vga.set_mode(Vga::Mode::graphics640x480);
    for (int x = 0; x < Vga::kWidth; ++x) vga.set_pixel(x, x % Vga::kHeight, uint8_t(x % 16));
    shot_is_the_vga("graphics, whole");
    vga.set_pixel(5, 7, 9);
    vga.set_pixel(639, 479, 12);
    shot_is_the_vga("graphics, a few dots changed");
    shot_is_the_vga("nothing changed");
    vga.set_palette(9, 0x3C);
    shot_is_the_vga("a palette register changed");
    EXPECT_FALSE(p.pub.wants_screen()) << "a shot leaves what the host wants as it was";
    EXPECT_EQ(p.pub.screen_due(), pc::kNever) << "nothing held back for the simulated clock to stop at";

    // With the window reading, the shot is published for it too.
    p.pub.want_screen(true);
    vga.set_pixel(100, 100, 3);
    std::vector<uint32_t> shot = p.machine.screen_shot();
    ASSERT_TRUE(p.pub.take_screen(p.picture));
    EXPECT_EQ(p.picture.rgb, shot);
}

TEST(Publication, SpeakerStateComesAtEveryChange) {
    Published p;
    std::vector<pc::SpeakerState> heard;
    p.pub.on_speaker = [&heard](const pc::SpeakerState& s) { heard.push_back(s); };
    // The menu's beep: channel 2 at divisor 2386, then gate and data on, off.
    p.machine.out(0x43, 0xB6);
    p.machine.out(0x42, 2386 & 0xFF);
    p.machine.out(0x42, 2386 >> 8);
    EXPECT_TRUE(heard.empty()) << "a new pitch while silent is no change";
    p.machine.out(0x61, 0x03);
    EXPECT_EQ(p.pub.speaker(), (pc::SpeakerState{true, pc::Speaker::kPitClockHz / 2386}));
    p.machine.out(0x61, 0x00);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], (pc::SpeakerState{true, pc::Speaker::kPitClockHz / 2386}));
    EXPECT_FALSE(heard[1].on);
    EXPECT_EQ(p.pub.speaker(), heard[1]);
}

TEST(Publication, DotsComeInPaintingOrderWithTheirTimeAndColourThen) {
    Published p;
    p.pub.want_dots(true);
    p.machine.vga.set_mode(Vga::Mode::graphics640x480);
    p.at(pc::ms(1));  // recording starts with this checkpoint
    p.machine.vga.set_pixel(1, 200, 15);
    p.machine.vga.set_palette(15, 0x01);  // colour 15 now shows blue
    p.at(pc::ms(2));
    p.machine.vga.set_pixel(2, 201, 15);
    p.machine.vga.fill(0);  // clearing paints no dots
    p.machine.publish_now();
    std::vector<pc::PaintedDot> dots;
    p.pub.take_dots(dots);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[0].at, pc::ms(1));
    EXPECT_EQ(dots[0].x, 1);
    EXPECT_EQ(dots[0].y, 200);
    EXPECT_EQ(dots[0].rgb, 0xFFFFFFu);
    EXPECT_EQ(dots[1].at, pc::ms(2));
    EXPECT_EQ(dots[1].rgb, 0x0000AAu) << "the colour as painted, not as shown later";
    p.pub.take_dots(dots);
    EXPECT_EQ(dots.size(), 2u) << "taken once";
}

TEST(Publication, CardDirectionFollowsTheTransfers) {
    cardtest::Card c;
    Publication& pub = c.m.publication();
    ASSERT_TRUE(c.reset_dsp());
    c.install_isr();
    EXPECT_EQ(pub.card().activity.direction, CardDirection::idle);
    c.set_rate(7844);
    cardtest::program_dma(c.m, 5, cardtest::kBuffer, 511, cardtest::kCaptureMode);
    pc::Nanos started = c.start(0xBE, 0x10, 256);
    c.step_us(1000);
    pc::CardState s = pub.card();
    EXPECT_EQ(s.activity.direction, CardDirection::capturing);
    EXPECT_EQ(s.activity.rate_hz, 7844);
    EXPECT_GE(s.since, started);
    c.dsp_write(0xD5);  // pause 16-bit
    c.step_us(1000);
    EXPECT_EQ(pub.card().activity.direction, CardDirection::idle);
}

}  // namespace
