#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/program_machine.h"
#include "transmit/transmit.h"

using testing_support::ProgramMachine;

namespace {

std::string file_text(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const char* name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

class CallsignStore : public ::testing::Test {
protected:
    void SetUp() override { std::strcpy(callsign, "X"); }
    ProgramMachine pc;
};

}  // namespace

TEST_F(CallsignStore, MissingFileIsCreatedFromMemory) {
    reset_fft();
    EXPECT_EQ(file_text("CALLSIGN.TXT"), "X\n");
    EXPECT_STREQ(callsign, "X");
    // Nothing is left behind beside it.
    auto entries = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);
}

TEST_F(CallsignStore, ReadsTheFirstWordAsItStands) {
    struct {
        const char* file;
        const char* expected;
    } const cases[] = {
        {"  ab1cd second word\n", "ab1cd"},   // first word, still lower case
        {"G4ABC\r\n", "G4ABC"},               // CR LF reads the same
        {"ABCDEFGHIJKL\n", "ABCDEFGHI"},      // cut to what callsign holds
        {"", "X"},                            // no word: unchanged
        {"   \n\n", "X"},
    };
    for (auto c : cases) {
        std::strcpy(callsign, "X");
        write_file("CALLSIGN.TXT", c.file);
        reset_fft();
        EXPECT_STREQ(callsign, c.expected) << "file " << ::testing::PrintToString(std::string(c.file));
    }
}

TEST_F(CallsignStore, SaveWritesAndReadsBack) {
    write_file("CALLSIGN.TXT", "OLD\n");
    std::strcpy(callsign, "AB1/CD");
    savecs();
    EXPECT_EQ(file_text("CALLSIGN.TXT"), "AB1/CD\n");
    EXPECT_STREQ(callsign, "AB1/CD");
}

TEST_F(CallsignStore, UnwritableDirectoryShowsTheMessageAndWaitsForAKey) {
    // /sys refuses new files even to root.
    ASSERT_EQ(chdir("/sys"), 0);
    pc.type(std::vector<uint16_t>{0x1E61});
    std::strcpy(callsign, "AB1CD");
    reset_fft();
    EXPECT_EQ(pc.row(1), "Cannot open file CALLSIGN.TXT");
    EXPECT_EQ(pc.row(2), "Press any key to return   :");
    EXPECT_FALSE(pc.machine.keyboard.has_key()) << "the key was taken";
    EXPECT_STREQ(callsign, "AB1CD");
    // With no key to come, the wait is for ever: the simulated PC says
    // nothing more can happen.
    EXPECT_THROW(savecs(), pc::PowerOff);
}
