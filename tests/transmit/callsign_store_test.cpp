#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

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

namespace {

// Runs savecs in a child process as a user without privileges (root
// ignores permissions), in `station`, which that user owns. A refusal shows
// the message and takes the key typed for it. Returns the first row of the
// child's screen.
std::string save_as_plain_user(ProgramMachine& pc, const std::filesystem::path& station) {
    pc.type(std::vector<uint16_t>{0x1E61});
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        if (chdir(station.c_str()) != 0) _exit(98);
        savecs();
        _exit(pc.row(1) == "Cannot open file CALLSIGN.TXT" ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        ADD_FAILURE() << "the child failed: " << status;
        return "";
    }
    pc.machine.keyboard.pop();  // the parent's copy of the key
    return WEXITSTATUS(status) == 1 ? "Cannot open file CALLSIGN.TXT" : "";
}

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// A save does what a plain write of the file would do, only atomically.
TEST_F(CallsignStore, SaveKeepsThePlainWritesRules) {
    struct Case {
        mode_t file_mode, folder_mode;
        bool saved;
    } const cases[] = {
        {0644, 0755, true},
        {0640, 0755, true},    // the mode stays
        {0444, 0755, false},   // a read-only file is refused
        {0644, 0555, true},    // only the folder is read-only: written in place
        {0444, 0555, false},
    };
    std::filesystem::permissions(".", std::filesystem::perms(0755));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "file " << c.file_mode << ", folder " << c.folder_mode);
        std::filesystem::remove_all("station");
        std::filesystem::create_directory("station");
        write_file("station/CALLSIGN.TXT", "OLD\n");
        for (const char* p : {"station", "station/CALLSIGN.TXT"}) ASSERT_EQ(chown(p, 65534, 65534), 0);
        chmod("station/CALLSIGN.TXT", c.file_mode);
        chmod("station", c.folder_mode);
        std::strcpy(callsign, "AB1CD");
        std::string shown = save_as_plain_user(pc, "station");
        chmod("station", 0755);
        EXPECT_EQ(file_text("station/CALLSIGN.TXT"), c.saved ? "AB1CD\n" : "OLD\n");
        EXPECT_EQ(mode_of("station/CALLSIGN.TXT"), c.file_mode);
        EXPECT_EQ(shown, c.saved ? "" : "Cannot open file CALLSIGN.TXT");
        auto entries = std::distance(std::filesystem::directory_iterator("station"), std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << "something was left beside the file";
    }
}

TEST_F(CallsignStore, SaveThroughALinkChangesTheFileItLeadsTo) {
    std::filesystem::create_directory("real");
    write_file("real/sign.txt", "OLD\n");
    std::filesystem::create_symlink("real/sign.txt", "CALLSIGN.TXT");
    std::strcpy(callsign, "AB1CD");
    savecs();
    EXPECT_TRUE(std::filesystem::is_symlink("CALLSIGN.TXT"));
    EXPECT_EQ(file_text("real/sign.txt"), "AB1CD\n");
    EXPECT_STREQ(callsign, "AB1CD");
    // A dangling link names the file a write creates.
    std::filesystem::remove("real/sign.txt");
    std::strcpy(callsign, "G4ABC");
    savecs();
    EXPECT_TRUE(std::filesystem::is_symlink("CALLSIGN.TXT"));
    EXPECT_EQ(file_text("real/sign.txt"), "G4ABC\n");
}

// A FIFO would hold the start for ever: it is not read, nor replaced.
TEST_F(CallsignStore, AFifoIsNotTheCallSignFile) {
    ASSERT_EQ(mkfifo("CALLSIGN.TXT", 0600), 0);
    pc.type(std::vector<uint16_t>{0x1E61, 0x1E61});
    std::strcpy(callsign, "AB1CD");
    reset_fft();
    EXPECT_EQ(pc.row(1), "Cannot open file CALLSIGN.TXT");
    savecs();
    EXPECT_EQ(std::filesystem::status("CALLSIGN.TXT").type(), std::filesystem::file_type::fifo);
    EXPECT_STREQ(callsign, "AB1CD");
}

// Killed at any instant, a save leaves the old or the new sign, and at most
// one temporary file beside it.
TEST_F(CallsignStore, KilledSavesLeaveTheFileWholeAndAtMostOneTemporary) {
    write_file("CALLSIGN.TXT", "AB1CD\n");
    unsigned seed = 1;
    for (int kill_number = 0; kill_number < 150; ++kill_number) {
        pid_t child = fork();
        if (child == 0) {
            for (unsigned i = 0;; ++i) {
                std::strcpy(callsign, i % 2 ? "AB1CD" : "G4ABC");
                savecs();
            }
        }
        usleep(rand_r(&seed) % 3000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::string text = file_text("CALLSIGN.TXT");
        ASSERT_TRUE(text == "AB1CD\n" || text == "G4ABC\n") << "after kill " << kill_number << ": " << text;
        auto entries = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
        ASSERT_LE(entries, 2) << "after kill " << kill_number;
    }
}
