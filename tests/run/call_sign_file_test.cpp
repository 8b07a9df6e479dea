// CALLSIGN.TXT as the host reads it for the tape and the PCs' own folders:
// whatever stands in its place (a FIFO that no one writes, a folder, an
// endless device) is said and skipped, and never holds a run up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/run.h"
#include "support/tape_file.h"
#include "support/tape_signal.h"

namespace {

namespace fs = std::filesystem;

void make_call_sign_file(const fs::path& dir, const std::string& kind) {
    const fs::path file = dir / "CALLSIGN.TXT";
    if (kind == "a FIFO") {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (kind == "a folder") {
        fs::create_directory(file);
    } else {
        fs::create_symlink("/dev/zero", file);
    }
}

TEST(HostCallSign, OneThatIsNotAPlainFileIsSaidAndTheRunGoesOnWithout) {
    const support::ExeOptions bounded{std::chrono::seconds(30)};
    for (const std::string kind : {"a FIFO", "a folder", "a device"}) {
        SCOPED_TRACE(kind);
        support::TempDir dir;
        make_call_sign_file(dir, kind);
        tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(3), 21446);
        const std::string said = "zavuziza: CALLSIGN.TXT: " + kind + ", not a plain file; taken as no call sign";

        // A tape of a recording: the program itself asks for a call sign,
        // and with no key for it the run ends.
        support::ExeResult tape = support::run_exe(
            {"--headless", "--input", "rx.wav", "--tape", "t.png", "--script", "<wait 1>"}, dir, bounded);
        EXPECT_FALSE(tape.timed_out);
        EXPECT_EQ(tape.status, 3) << tape.err;
        EXPECT_NE(tape.err.find(said), std::string::npos) << tape.err;

        support::ExeResult decode = support::run_exe({"--decode", "rx.wav"}, dir, bounded);
        EXPECT_FALSE(decode.timed_out);
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_NE(decode.err.find(said), std::string::npos) << decode.err;
        EXPECT_EQ(tapecheck::read_tape(dir / "rx.png").text["Call Sign"], "N0CALL");

        support::ExeResult monitor =
            support::run_exe({"--monitor", "--input", "rx.wav", "--tape", "m.png"}, dir, bounded);
        EXPECT_FALSE(monitor.timed_out);
        ASSERT_EQ(monitor.status, 0) << monitor.err;
        EXPECT_NE(monitor.err.find(said), std::string::npos) << monitor.err;
        tapecheck::TapeFile m = tapecheck::read_tape(dir / "m.png");
        EXPECT_GE(m.lines(), 1);
        EXPECT_EQ(m.text["Call Sign"], "");
    }
}

}  // namespace
