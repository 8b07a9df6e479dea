// The rig's dial on a live tape, against a real rigctld: every line shows
// the dial in force at its first column, from the first line on (the rig's
// first answer may come before the tape is there) and on the first line
// after the dial moved.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "station/tape/tape_png.h"
#include "support/rig_server.h"
#include "support/run.h"
#include "support/tape_file.h"

namespace {

// Whether line k's margin shows `dial_hz` at the dial's row, dot for dot
// as the tape draws it.
bool dial_shown(const tapecheck::TapeFile& tape, int k, int64_t dial_hz) {
    host::TapeLine line;
    line.dial_hz = dial_hz;
    line.band.assign(size_t(host::TapeLine::kBandWidth) * host::TapeLine::kBandRows, 0);
    std::vector<uint32_t> rows;
    host::TapeImage::render(line, false, rows);
    const int top = host::TapeImage::kDialRow;
    for (int y = top; y < top + 8; ++y)
        for (int x = 0; x < host::TapeImage::kMargin; ++x)
            if (tape.picture.at(x, host::TapeImage::kLineRows * k + y) != rows[size_t(y) * host::TapeImage::kWidth + size_t(x)])
                return false;
    return true;
}

TEST(TapeOfALiveRun, EveryLineShowsTheRigsDialAtItsFirstColumn) {
    rigtest::RigServer rig;
    rig.ask("F 14063000");
    ASSERT_NE(rig.ask("f").find("14063000"), std::string::npos) << "rigctld does not take the dial";
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    // The receive screen from 3 s: a line of about 17 s, the dial moved in
    // its middle, and 3 s of the next line.
    const auto started = std::chrono::steady_clock::now();
    std::future<support::ExeResult> run = std::async(std::launch::async, [&] {
        return support::run_exe({"--realtime", "--rig", "2", "--rig-port", rig.address(), "--tape", "s.png",
                                 "--script", "<wait 3>2<Enter><wait 20><Esc>3<Enter>", "--max-seconds", "60"},
                                dir);
    });
    std::this_thread::sleep_until(started + std::chrono::seconds(11));
    rig.ask("F 14070000");
    const support::ExeResult r = run.get();
    ASSERT_EQ(r.status, 0) << r.err;
    const tapecheck::TapeFile tape = tapecheck::read_tape(dir / "s.png");
    ASSERT_EQ(tape.lines(), 2);
    EXPECT_TRUE(dial_shown(tape, 0, 14'063'000)) << "the first line";
    EXPECT_TRUE(dial_shown(tape, 1, 14'070'000)) << "the first line after the dial moved";
}

}  // namespace
