// The stand-in stations' fonts that the reader's bank does not hold: X11
// bitmap fonts read from their PCF files, and console fonts of 13 and 15
// rows, set in 14 rows.
#include <gtest/gtest.h>

#include <stdexcept>

#include "station/reader/glyph_bank.h"
#include "support/hell_station.h"
#include "support/pcf_font.h"

namespace {

// The X11 face 8x13 and the console's Lat15-Fixed13 draw their digits
// alike: the PCF file's metrics, padded rows and encoding, read and set in
// 14 rows, give the columns the PSF file gives.
TEST(StandInFont, PcfGlyphsMatchTheSameFaceFromTheConsoleFont) {
    const hell::StationFont x11 = hell::x11_station_font("8x13", false);
    const hell::StationFont console = hell::console_station_font("Lat15-Fixed13", false);
    ASSERT_EQ(x11.glyphs.size(), host::kReadableCharacters.size());
    for (char ch : std::string_view("0123456789")) {
        const size_t i = host::kReadableCharacters.find(ch);
        EXPECT_EQ(x11.glyphs[i], console.glyphs[i]) << ch;
    }
    EXPECT_EQ(x11.space_columns, 8);
}

TEST(StandInFont, EveryCharacterHasInkInFourteenRowsAtTheFontsPitch) {
    for (const char* name : {"6x13", "7x13B", "7x14", "9x15"}) {
        const hell::PcfFont pcf = hell::read_pcf_font(std::string("/usr/share/fonts/X11/misc/") + name + ".pcf.gz");
        const hell::StationFont fixed = hell::x11_station_font(name, false);
        const hell::StationFont proportional = hell::x11_station_font(name, true);
        for (size_t i = 0; i < host::kReadableCharacters.size(); ++i) {
            const char ch = host::kReadableCharacters[i];
            EXPECT_EQ(int(fixed.glyphs[i].size()), pcf.glyphs[uint8_t(ch)].width) << name << " " << ch;
            uint16_t ink = 0;
            for (uint16_t col : proportional.glyphs[i]) ink |= col;
            EXPECT_NE(ink, 0) << name << " " << ch;
            EXPECT_EQ(ink & ~0x3fff, 0);
            // Trimmed to its ink, one blank column after.
            EXPECT_NE(proportional.glyphs[i].front(), 0) << name << " " << ch;
            EXPECT_EQ(proportional.glyphs[i].back(), 0) << name << " " << ch;
        }
    }
    // 9x15's comma reaches below the 14 rows kept: its lowest row is cut,
    // and what is left still has ink.
    const hell::StationFont f = hell::x11_station_font("9x15", true);
    EXPECT_GT(f.glyphs[host::kReadableCharacters.find(',')].size(), 1u);
}

TEST(StandInFont, AFileThatIsNoPcfFontIsRefusedByName) {
    EXPECT_THROW(hell::read_pcf_font("/usr/share/fonts/X11/misc/no-such-font.pcf.gz"), std::runtime_error);
    try {
        hell::read_pcf_font("/usr/share/consolefonts/Lat15-Fixed13.psf.gz");
        FAIL() << "a console font read as PCF";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is not a PCF font"), std::string::npos) << e.what();
    }
}

}  // namespace
