/*
 * Runs the call sign prompt on a simulated PC: each test types its keys first, calls
 * callsign_entry(), then reads the callsign buffer and the screen. An accepted entry makes the
 * call return; with only refused ones it runs out of keys and ends in pc::PowerOff.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shell/shell.h"
#include "support/program_machine.h"
#include "transmit/transmit.h"

using testing_support::ProgramMachine;

TEST(CallsignEntry, PromptAtColumnTenOfRowTwenty) {
    ProgramMachine pc;
    pc.type("ab1/cd\n");
    callsign_entry();
    EXPECT_STREQ(callsign, "AB1/CD");
    EXPECT_EQ(pc.row(20), "         Input Call Sign (figs, Lets or '/')     :ab1/cd");
}

TEST(CallsignEntry, RefusedEntriesBringThePromptBackOnAClearedScreen) {
    // A hyphen, a dot, and ten characters; the nine of abcd/fghi further down are accepted.
    for (const char* refused : {"g4-abc", "ab.cd", "abcdefghij"}) {
        ProgramMachine pc;
        // A known value, so that a refused entry written to callsign would show.
        std::strcpy(callsign, "X");
        pc.type(std::string(refused) + "\n");
        // After the refused entry the prompt comes again; the next entry is
        // never typed, so the PC ends up waiting for ever.
        EXPECT_THROW(callsign_entry(), pc::PowerOff) << refused;
        EXPECT_EQ(pc.row(20), "         Input Call Sign (figs, Lets or '/')     :") << refused;
        for (int row = 1; row <= 25; ++row)
            if (row != 20) {
                EXPECT_EQ(pc.row(row), "") << refused << " row " << row;
            }
        EXPECT_STREQ(callsign, "X") << refused;
    }
}

TEST(CallsignEntry, ValidEntryAfterRefusedOnesIsTakenInUpperCase) {
    ProgramMachine pc;
    pc.type("g-1\nabcd/fghi\n");
    callsign_entry();
    EXPECT_STREQ(callsign, "ABCD/FGHI");
}
