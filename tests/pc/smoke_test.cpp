/*
 * Builds a whole machine and checks that an unanswered port reads 0xFF.
 */
#include <gtest/gtest.h>

#include "platform/pc/machine.h"

TEST(Machine, PowersOn) {
    pc::Machine m;
    EXPECT_EQ(m.in(0x300), 0xFF);
}
