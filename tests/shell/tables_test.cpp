/*
 * Calls each startup table builder and compares the global it fills with known values, exactly or,
 * for the first edge sample, within a float tolerance.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "receive/receive.h"
#include "transmit/transmit.h"

TEST(StartupTables, RaisedCosineEdges) {
    build_rcos1();
    // The values follow (1 - cos(pi * (i + 1) / 100)) / 2: i = 49 gives one half and i = 99 gives
    // 1.
    EXPECT_NEAR(rcos1[0], 0.000246720f, 5e-10);
    EXPECT_EQ(rcos1[49], 0.5f);
    EXPECT_EQ(rcos1[99], 1.0f);
    for (int i = 1; i < 100; ++i) EXPECT_GT(rcos1[i], rcos1[i - 1]) << i;
}

TEST(StartupTables, ToneTableValues) {
    build_hellfreq();
    // These are 15000 * sin(2 * pi * i / 25) cut to a whole number: i = 1 gives 3730.35, i = 6
    // gives 14970.4. Position 12 is 1879.998, which lands on 1879 in the first cycle and on 1880
    // in the later ones.
    struct {
        int index;
        int16_t value;
    } const cases[] = {{0, 0},        {1, 3730},    {2, 7226},   {6, 14970}, {12, 1879},
                       {13, -1879},   {19, -14970}, {24, -3730}, {25, 0},    {37, 1880},
                       {62, 1880},    {162, 1880}};
    for (auto c : cases) EXPECT_EQ(hellfreq[c.index], c.value) << "hellfreq[" << c.index << "]";
    // The six later cycles repeat each other exactly; the first differs at
    // position 12 only.
    for (int i = 25; i < 175; ++i) {
        EXPECT_EQ(hellfreq[i], hellfreq[25 + i % 25]) << i;
        if (i % 25 != 12) {
            EXPECT_EQ(hellfreq[i], hellfreq[i % 25]) << i;
        }
    }
    for (int i = 0; i < 175; i += 25) EXPECT_EQ(hellfreq[i], 0) << i;
    EXPECT_EQ(*std::max_element(hellfreq, hellfreq + 175), 14970);
}

TEST(StartupTables, ColourScaleRecord) {
    fill_newpalette();
    const signed char expected[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};
    EXPECT_EQ(newpalette.size, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(newpalette.colors[i], expected[i]) << i;
}
