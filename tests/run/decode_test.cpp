// --decode: recordings turned into tapes by PCs in processes of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run.h"
#include "support/tape_file.h"
#include "support/tape_signal.h"

namespace {

namespace fs = std::filesystem;

// Folders are listed as well as files, with names relative to dir; as sets, two listings compare
// whatever order the file system gives.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

TEST(HostDecode, InParallelTheTapesAreByteForByteThoseOfOneAtATimeAndARefusedFileIsNamed) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const char* good[] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    // Each recording is made with different arguments, from 12 and 1 up to 24 and 4, so tapes
    // swapped between parallel PCs would not match the serial ones.
    for (uint32_t i = 0; i < 4; ++i)
        tapecheck::write_recording(dir / good[i], tapecheck::hell_recording(12 + 4 * i, i + 1), 21446);
    // A recording cut short, one whose chunk list is damaged, and one that
    // is not there.
    tapecheck::write_recording(dir / "cut.wav", tapecheck::hell_recording(5), 21446);
    // The header still promises the 1,000 bytes taken off the end, which is how the cut can be
    // noticed.
    fs::resize_file(dir / "cut.wav", fs::file_size(dir / "cut.wav") - 1000);
    fs::copy_file(fs::path(ZAVUZIZA_SOURCE_DIR) / "tests/fuzz/cases/wav" /
                      "damaged_chunk_list_without_data_that_libsndfile_parses_for_ever.wav",
                  dir / "damaged.wav");
    // Both folders are made before the listing is taken, so the tapes and texts are the only names
    // to add to it later.
    fs::create_directory(dir / "parallel");
    fs::create_directory(dir / "serial");
    const std::set<std::string> before = listing(dir);

    // The bad files stand between good ones: a refusal must not keep the files after it from being
    // decoded.
    const std::vector<std::string> files = {"a.wav", "cut.wav", "b.wav", "damaged.wav", "missing.wav", "c.wav", "d.wav"};
    std::vector<std::string> parallel = {"--decode"}, serial = {"--decode"};
    parallel.insert(parallel.end(), files.begin(), files.end());
    serial.insert(serial.end(), files.begin(), files.end());
    parallel.insert(parallel.end(), {"--jobs", "4", "--tape-dir", "parallel"});
    serial.insert(serial.end(), {"--jobs", "1", "--tape-dir", "serial"});
    support::ExeResult p = support::run_exe(parallel, dir), s = support::run_exe(serial, dir);

    // One refused file is enough for status 2, even though the four good ones are decoded in the
    // same run.
    for (const support::ExeResult* r : {&p, &s}) {
        EXPECT_EQ(r->status, 2) << r->err;
        EXPECT_NE(r->err.find("cut.wav: refused: "), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("truncated"), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("missing.wav: refused: "), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("damaged.wav: refused: it has no data chunk"), std::string::npos) << r->err;
        // Not on a terminal: one line for each file decoded.
        for (const char* f : good) EXPECT_NE(r->out.find(std::string(f) + ": tape "), std::string::npos) << r->out;
    }
    // Once the two runs are known to match byte for byte, only the parallel tape needs a closer
    // look.
    for (const char* f : good) {
        const std::string tape = fs::path(f).stem().string() + ".png";
        const std::string bytes = support::read_file(dir / "parallel" / tape);
        EXPECT_EQ(bytes, support::read_file(dir / "serial" / tape)) << tape;
        const std::string text = fs::path(f).stem().string() + ".txt";
        EXPECT_EQ(support::read_file(dir / "parallel" / text), support::read_file(dir / "serial" / text)) << text;
        tapecheck::TapeFile t = tapecheck::read_tape(dir / "parallel" / tape);
        EXPECT_GE(t.lines(), 1) << tape;
        // Two equal but blank tapes would pass the comparison, so the picture is checked for ink:
        // more than 1,000 of the 600 x 55 = 33,000 pixels looked at must be lit.
        int lit = 0;
        for (int y = 0; y < 55; ++y)
            for (int x = 80; x < 680; ++x) lit += t.picture.at(x, y) != 0;
        EXPECT_GT(lit, 1000) << tape;
        EXPECT_EQ(t.text["Call Sign"], "AB1CD") << tape;
    }
    // Nothing changed in the caller's folder but the tapes and their text.
    std::set<std::string> expected = before;
    // 2 folders x 4 good files x 2 kinds make 16 new names. The refused files add none, so a
    // half-made tape left behind for one of them would show.
    for (const char* folder : {"parallel", "serial"})
        for (const char* f : good)
            for (const char* kind : {".png", ".txt"})
                expected.insert(std::string(folder) + "/" + fs::path(f).stem().string() + kind);
    EXPECT_EQ(listing(dir), expected);
}

TEST(HostDecode, WithoutACallSignFileThePcsUseN0CallAndTheTapeGoesBesideTheRecording) {
    support::TempDir dir;
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(3), 21446);
    support::ExeResult r = support::run_exe({"--decode", (dir / "rx.wav").string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tapecheck::read_tape(dir / "rx.png").text["Call Sign"], "N0CALL");
    EXPECT_FALSE(fs::exists(dir / "CALLSIGN.TXT"));
}

// The scratch folders of a decode that was killed are removed by the next,
// but not one that a live decode's PC holds or one just made.
TEST(HostDecode, TheScratchFoldersOfAKilledDecodeAreRemovedByTheNext) {
    support::TempDir dir;
    const fs::path tmp = dir / "tmp";
    // Three cases: stale is old and unlocked, held is old but locked, fresh is unlocked but new.
    // Only the first may go.
    for (const char* name : {"zavuziza-decode-stale", "zavuziza-decode-held", "zavuziza-decode-fresh"}) {
        fs::create_directories(tmp / name);
        std::ofstream(tmp / name / "CALLSIGN.TXT") << "AB1CD\n";
    }
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // The times are set back after CALLSIGN.TXT is written, since making a file in a folder renews
    // the folder's own time.
    for (const char* name : {"zavuziza-decode-stale", "zavuziza-decode-held"}) fs::last_write_time(tmp / name, long_ago);
    // The test's own lock plays the live decode. It lasts as long as this descriptor is open, so
    // the descriptor is closed only after the run.
    const int held = ::open((tmp / "zavuziza-decode-held").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(2), 21446);
    support::ExeOptions options;
    options.env = {{"TMPDIR", tmp.string()}};
    support::ExeResult r = support::run_exe({"--decode", (dir / "rx.wav").string()}, dir, options);
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "rx.png"));
    // The run's own scratch folder must be gone too, as the exact listing shows.
    EXPECT_EQ(listing(tmp), (std::set<std::string>{"zavuziza-decode-fresh", "zavuziza-decode-fresh/CALLSIGN.TXT",
                                                   "zavuziza-decode-held", "zavuziza-decode-held/CALLSIGN.TXT"}));
}

TEST(HostDecode, OptionsThatDoNotGoWithItAreRefusedBeforeAnyPcStarts) {
    support::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--decode", "a.wav", "--tape", "x.png"},
        {"--decode", "a.wav", "--monitor", "--tape-dir", "."},
        {"--decode", "a.wav", "--input", "b.wav"},
        {"--decode", "a.wav", "--jobs", "0"},
        {"--jobs", "2"},
        {"--decode", "a.wav", "--start-time", "yesterday"},
        {"--monitor"},
        {"--monitor", "--tape", "m.png", "--script", "<Space>"},
        {"--tape", "t.png", "--tape-dir", "."},
        {"--tape-dir", "/dev/null"},  // not a folder (a missing one is made)
    };
    for (const auto& args : cases) {
        support::ExeResult r = support::run_exe(args, dir);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
        // Exactly one line end: each bad set of options gets a single message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace

namespace {

// A hang-up (the terminal closed) stops the farm as SIGTERM does.
TEST(HostDecode, StoppedBySigtermOrAHangUpItStopsItsPcsNamesWhatWasNotDecodedAndLeavesNoScratchFolder) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        support::TempDir dir;
        fs::create_directory(dir / "tmp");
        // Long recordings with one job at a time: when the signal comes, a.wav is still being
        // decoded and the other two have not been started.
        const std::vector<int16_t> long_signal = tapecheck::hell_recording(600);
        for (const char* f : {"a.wav", "b.wav", "c.wav"}) tapecheck::write_recording(dir / f, long_signal, 21446);
        const std::string err = (dir / "err.txt").string(), tmp = (dir / "tmp").string();
        // The signal must reach the program in the middle of its run, so it is started by hand
        // here and its pid kept.
        pid_t pid = fork();
        if (pid == 0) {
            // The child leaves by _exit if a step fails, so it never runs on as a second copy of
            // the test program; 127 is not a status the test expects.
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            setenv("TMPDIR", tmp.c_str(), 1);
            if (!std::freopen(err.c_str(), "w", stderr)) _exit(127);
            execl(ZAVUZIZA_EXE, ZAVUZIZA_EXE, "--decode", "a.wav", "b.wav", "c.wav", "--jobs", "1", nullptr);
            _exit(127);
        }
        // The first PC is running once its scratch folder is there; a moment
        // later is far too soon for it to end, however fast it decodes. The
        // folder is looked for by its name: anything else that turns up in
        // the temporary folder says nothing of the farm.
        auto scratch_made = [&] {
            // With an error code given, a folder that cannot be opened yields an empty range
            // instead of an exception, and counts as not made yet.
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir / "tmp", ec))
                if (e.path().filename().string().rfind("zavuziza-decode-", 0) == 0) return true;
            return false;
        };
        // Up to 10,000 looks a millisecond apart, so about ten seconds at the least before it
        // gives up looking.
        for (int ms = 0; ms < 10'000 && !scratch_made(); ms++) usleep(1'000);
        usleep(30'000);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The program must catch the signal and end by itself with status 2; being killed by it
        // would leave no chance to clean up.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string said = support::read_file(err);
        // For a.wav only the refusal is asked for, as it was already under way; the waiting files
        // must say that they were stopped before being decoded.
        for (const char* f :
             {"a.wav: refused", "b.wav: refused: not decoded: stopped", "c.wav: refused: not decoded: stopped"})
            EXPECT_NE(said.find(f), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

// Asked for more PCs than the open files allow, the farm runs as many as
// they do: every file is decoded and no scratch folder is left.
TEST(HostDecode, MorePcsThanTheOpenFilesAllowAreCappedAndEveryFileIsDecoded) {
    support::TempDir dir;
    fs::create_directory(dir / "tmp");
    const std::vector<int16_t> signal = tapecheck::hell_recording(2);
    std::vector<std::string> args = {ZAVUZIZA_EXE, "--decode"};
    for (int i = 0; i < 16; ++i) {
        const std::string f = "f" + std::to_string(i) + ".wav";
        tapecheck::write_recording(dir / f, signal, 21446);
        args.push_back(f);
    }
    // 64 jobs for 16 files: far more than 32 descriptors can serve, since the standard streams
    // already use three.
    args.insert(args.end(), {"--jobs", "64"});
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string(), tmp = (dir / "tmp").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        setenv("TMPDIR", tmp.c_str(), 1);
        // Set in the child, the limit survives the exec and leaves the test program's own alone.
        // Soft and hard are both 32, so an unprivileged program cannot raise it again.
        const rlimit files{32, 32};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(127);
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(127);
        // The pointers lead into args, which must stay unchanged until execv; the null pointer
        // ends the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ZAVUZIZA_EXE, argv.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = support::read_file(err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    // The number allowed is left open, as it depends on how many descriptors each PC takes; the
    // message must only say that 64 was cut down.
    EXPECT_NE(said.find("zavuziza: --jobs 64: the limits on open files and processes allow "), std::string::npos)
        << said;
    const std::string told = support::read_file(out);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(fs::exists(dir / ("f" + std::to_string(i) + ".png"))) << told;
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A PC's bound is its own time: with every core kept busy, a long good
// recording is decoded every time, as on an idle machine.
TEST(HostDecode, OnAMachineUnderLoadEveryRunOfAGoodRecordingIsDecoded) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(600), 21446);
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    // One busy thread for each hardware thread, and at least two, because hardware_concurrency may
    // return 0 when it does not know.
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&busy] {
            // Volatile makes each pass a real load and store, so the thread has work to do.
            volatile uint64_t n = 0;
            while (busy.load(std::memory_order_relaxed)) n = n + 1;
        });
    std::vector<support::ExeResult> runs;
    // Results are only collected here and judged once the load has stopped: a thread still
    // joinable when the vector is destroyed would end the whole test program.
    for (int i = 0; i < 5; ++i) runs.push_back(support::run_exe({"--decode", "rx.wav", "--jobs", "1"}, dir));
    busy = false;
    for (std::thread& t : load) t.join();
    for (const support::ExeResult& r : runs) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("rx.wav: tape "), std::string::npos) << r.out;
    }
    // Status 0 alone could hide a tape that broke off early, so the last one must also have at
    // least 30 lines.
    EXPECT_GE(tapecheck::read_tape(dir / "rx.png").lines(), 30);
}

}  // namespace
