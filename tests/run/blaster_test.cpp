// The card's jumper settings from text: the BLASTER form and the version.
#include "host/run/blaster.h"

#include <gtest/gtest.h>

namespace {

// The settings may come in any order, in either case and with spaces or tabs between them. P, E
// and M are accepted and leave no trace in the values checked here.
TEST(ParseBlaster, ReadsJumpers) {
    struct Case {
        const char* text;
        uint16_t base;
        uint8_t irq_setup, dma_setup;
    };
    // Each DMA channel sets the bit of its own number, and the 8-bit and 16-bit channels share one
    // byte: D1 gives 0x02 and H5 gives 0x20, together 0x22. The interrupt lines instead take the
    // bits in the order 2, 5, 7, 10, so I7 gives 0x04. A setting left out leaves its bits at zero.
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", 0x220, 0x02, 0x22},
        {"A240 I7 D3 H6 T6", 0x240, 0x04, 0x48},
        {"A260 I2 D0 H7 T6", 0x260, 0x01, 0x81},
        {"A280 I10 D1", 0x280, 0x08, 0x02},  // no T: the 16-bit card
        {"A220 I5 H5", 0x220, 0x02, 0x20},   // no 8-bit channel
        {"A220 I5 D1", 0x220, 0x02, 0x02},   // 16-bit data over channel 1
        {"A220 D1", 0x220, 0x00, 0x02},      // no interrupt line
        {"A220", 0x220, 0x00, 0x00},
        {"a220 i5 d1 h5 p330 e620 m220 t6", 0x220, 0x02, 0x22},
        {"  T6\tH5 D1 I5 A220  ", 0x220, 0x02, 0x22},
    };
    for (const Case& c : cases) {
        pc::SoundCardConfig version;
        // Set to a value of the test's own, so that the check below can tell a version carried
        // through from one filled in by the parser.
        version.version_minor = 13;
        const pc::SoundCardConfig card = host::parse_blaster(c.text, version);
        EXPECT_EQ(card.base, c.base) << c.text;
        EXPECT_EQ(card.interrupt_setup, c.irq_setup) << c.text;
        EXPECT_EQ(card.dma_setup, c.dma_setup) << c.text;
        EXPECT_EQ(card.version_minor, 13) << c.text << ": the version is kept";
    }
}

// Each refusal names the setting and what it may be.
TEST(ParseBlaster, RefusalNamesTheSettingAndItsValues) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The messages quote the setting as it was typed, lower case included. The last row holds an
    // escape character, which must come out as a question mark so that quoting the text cannot
    // send a control sequence to the terminal.
    const Case cases[] = {
        {"A230 I5", "A230: the base port is one of A220, A240, A260, A280"},
        {"A22G", "A22G: the base port is one of A220, A240, A260, A280"},
        {"A", "A: the base port is one of A220, A240, A260, A280"},
        {"A220 I9", "I9: the interrupt line is one of I2, I5, I7, I10"},
        {"A220 I4", "I4: the interrupt line is one of I2, I5, I7, I10"},
        {"A220 i-5", "i-5: the interrupt line is one of I2, I5, I7, I10"},
        {"A220 I5x", "I5x: the interrupt line is one of I2, I5, I7, I10"},
        {"A220 D2", "D2: the 8-bit DMA channel is one of D0, D1, D3"},
        {"A220 H1", "H1: the 16-bit DMA channel is one of H5, H6, H7"},
        {"A220 H8", "H8: the 16-bit DMA channel is one of H5, H6, H7"},
        {"A220 T1", "T1: the card type is T6 (the 16-bit card, the only card this PC holds; T6 when left out)"},
        {"A220 T3", "T3: the card type is T6 (the 16-bit card, the only card this PC holds; T6 when left out)"},
        {"A220 T", "T: the card type is T6 (the 16-bit card, the only card this PC holds; T6 when left out)"},
        {"A220 P33G", "P33G: P is a port in hex, like P330"},
        {"A220 E", "E: E is a port in hex, like E330"},
        {"A220 X1", "X1: not a setting; the settings are A, I, D, H and T (P, E and M are read and not used)"},
        {"A220,I5", "A220,I5: the base port is one of A220, A240, A260, A280"},
        {"A220 A240", "A240: A is given twice"},
        {"A220 I5 i7", "i7: I is given twice"},
        {"I5 D1 H5", "the base port A is missing: one of A220, A240, A260, A280"},
        {"", "the base port A is missing: one of A220, A240, A260, A280"},
        {"A220 I\x1b[2J", "I?[2J: the interrupt line is one of I2, I5, I7, I10"},
    };
    for (const Case& c : cases) {
        try {
            host::parse_blaster(c.text);
            // Reached only when nothing was thrown; without it a text that is wrongly taken would
            // pass unnoticed.
            ADD_FAILURE() << '"' << c.text << "\" was taken";
        } catch (const host::BlasterError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << '"' << c.text << '"';
        }
    }
}

TEST(ParseDspVersion, MinorIsTheNumberWritten) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t major, minor;
    };
    // The part after the point is read as a whole number, so 4.05 gives 5 and 4.13 gives 13. A
    // single digit as in 4.5 is refused, and so is a part that does not fit in eight bits, such as
    // 256.
    const Case cases[] = {
        {"4.05", true, 4, 5}, {"4.13", true, 4, 13}, {"4.04", true, 4, 4}, {"3.02", true, 3, 2},
        {"4.5", false, 0, 0}, {"4", false, 0, 0},    {"4.", false, 0, 0},  {".5", false, 0, 0},
        {"4.x", false, 0, 0}, {"4.256", false, 0, 0}, {"4.05 ", false, 0, 0}, {"256.05", false, 0, 0},
    };
    for (const Case& c : cases) {
        pc::SoundCardConfig config;
        // Neither 9 occurs in the table, so a refused text that had changed only one half of the
        // version would still be noticed.
        config.version_major = 9;
        config.version_minor = 9;
        bool taken = true;
        try {
            host::parse_dsp_version(c.text, config);
        } catch (const host::BlasterError& e) {
            taken = false;
            EXPECT_NE(std::string(e.what()).find("not a version like 4.05"), std::string::npos) << e.what();
        }
        EXPECT_EQ(taken, c.ok) << c.text;
        // A refused text must leave both numbers at 9, so the caller's settings are as they were
        // after the error.
        EXPECT_EQ(config.version_major, c.ok ? c.major : 9) << c.text;
        EXPECT_EQ(config.version_minor, c.ok ? c.minor : 9) << c.text;
    }
}

}  // namespace
