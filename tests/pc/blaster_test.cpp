// The card's jumper settings from text: the BLASTER form and the version.
#include <gtest/gtest.h>

#include "card_fixture.h"

namespace {

TEST(ParseBlaster, ReadsJumpers) {
    struct Case {
        const char* text;
        uint16_t base;
        uint8_t irq_setup, dma_setup, type;
    };
    // Both setup values are bit masks. Bits 0 to 3 of irq_setup stand for I2 or I9, I5, I7 and
    // I10; dma_setup has bit n set for channel n, so D3 H6 gives 0x08 | 0x40 = 0x48. Without a T
    // field the type is 6, and order, case and surrounding blanks do not matter.
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", 0x220, 0x02, 0x22, 6},
        {"A240 I7 D3 H6 T6", 0x240, 0x04, 0x48, 6},
        {"A260 I2 D0 H7 T6", 0x260, 0x01, 0x81, 6},
        {"A280 I10 D1 T4", 0x280, 0x08, 0x02, 4},
        {"A220 I9 D1", 0x220, 0x01, 0x02, 6},
        {"A220 I5 H5", 0x220, 0x02, 0x20, 6},      // no 8-bit channel
        {"A220 I5 D1 H1 T6", 0x220, 0x02, 0x02, 6}, // 16-bit data over channel 1
        {"A220 D1", 0x220, 0x00, 0x02, 6},          // no interrupt line
        {"A220", 0x220, 0x00, 0x00, 6},
        {"a220 i5 d1 h5 p330 e620 t6", 0x220, 0x02, 0x22, 6},
        {"  T6\tH5 D1 I5 A220  ", 0x220, 0x02, 0x22, 6},
    };
    for (const Case& c : cases) {
        auto config = pc::parse_blaster(c.text);
        // Must be an assertion: the lines below dereference the result.
        ASSERT_TRUE(config) << c.text;
        EXPECT_EQ(config->base, c.base) << c.text;
        EXPECT_EQ(config->interrupt_setup, c.irq_setup) << c.text;
        EXPECT_EQ(config->dma_setup, c.dma_setup) << c.text;
        EXPECT_EQ(config->type, c.type) << c.text;
    }
}

TEST(ParseBlaster, RefusesWhatItCannotRead) {
    // One bad field refuses the whole text. The last entry has only fields accepted above but no
    // A, so the base is required; "A220 A240" shows that a field may not be repeated.
    for (const char* text : {"", "   ", "A230 I5", "A22G", "A", "I4", "I5x", "D2", "H4", "H8", "D1 H3", "X1",
                             "A220 A240", "A220,I5", "I-5", "T", "I5 D1 H5"}) {
        EXPECT_FALSE(pc::parse_blaster(text)) << '"' << text << '"';
    }
}

TEST(ParseDspVersion, MinorIsTheNumberWritten) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t major, minor;
    };
    // The minor takes two digits and is read as decimal: "4.13" gives 13, while "4.5" is refused.
    const Case cases[] = {
        {"4.05", true, 4, 5}, {"4.13", true, 4, 13}, {"4.04", true, 4, 4}, {"3.02", true, 3, 2},
        {"4.5", false, 0, 0}, {"4", false, 0, 0},    {"4.", false, 0, 0},  {".5", false, 0, 0},
        {"4.x", false, 0, 0}, {"4.256", false, 0, 0}, {"4.05 ", false, 0, 0},
    };
    for (const Case& c : cases) {
        pc::SoundCardConfig config;
        // Preset to 9, which no case expects, so that a refused text is seen to leave both fields
        // untouched.
        config.version_major = 9;
        config.version_minor = 9;
        EXPECT_EQ(pc::parse_dsp_version(c.text, config), c.ok) << c.text;
        EXPECT_EQ(config.version_major, c.ok ? c.major : 9) << c.text;
        EXPECT_EQ(config.version_minor, c.ok ? c.minor : 9) << c.text;
    }
}

}  // namespace
