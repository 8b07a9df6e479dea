// The tape and the files around it: it replaces only a tape of its own or
// nothing, has one writer, never writes over a file changed, moved or
// removed under it, follows a symbolic link, and leaves nothing beside it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "station/tape/tape_png.h"
#include "station/tape/tape_writer.h"
#include "support/run.h"
#include "support/tape_file.h"
#include "support/tape_signal.h"

namespace {

namespace fs = std::filesystem;
using host::TapeLine;

// A TapeTime counts nanoseconds and kStart seconds; line_at multiplies by this to get from one to
// the other.
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'709'301'900LL;  // 2024-03-01T14:05:00Z

const host::TapeInfo kInfo{"dev", "AB1CD", "857.84 Hz", "zavuziza 1.0"};

TapeLine line_at(int k) {
    TapeLine l;
    l.start = {(kStart + 17 * k) * kSecond, false};
    l.band.assign(600 * 55, 0x010101u * uint32_t(40 + k));
    return l;
}

// Writes lines [0, n) to `target`; `after_line(k)` runs on the writer's
// thread once line k is on disk. The writer's error and notices.
struct Written {
    std::optional<std::string> error;
    std::vector<std::string> notices;
};
// With `go_on` the lines follow those already on the tape; without it they replace them. The
// constructor's own refusal is not caught here: it reaches the caller as a TapeError, while a
// failure met later comes back in `error`.
Written write_lines(const host::TapeWriter::Target& target, int n, bool go_on = false,
                    std::function<void(int)> after_line = {}) {
    host::TapeWriter writer(target, kInfo, false, go_on);
    int done = 0;
    writer.on_written = [&](const TapeLine&) {
        if (after_line) after_line(done);
        ++done;
    };
    for (int k = 0; k < n; ++k) writer.line(line_at(k));
    writer.finish();
    return {writer.error(), writer.notices()};
}

// Hidden names are listed too, so a temporary or a lock left behind shows up in the comparisons.
// Sorted because directory_iterator gives no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A PNG of another program's, whole and valid.
void write_foreign_png(const fs::path& path) {
    // Made with the tape's own PNG code and as large as one tape line, 680 by 56 dots, so its size
    // does not give it away; its texts do, the last of them naming another program. The file is
    // finished when `png` goes out of scope.
    host::TapePngFile png(path.string(), {"", "", "", "GIMP 2.10"}, {0, false}, false);
    png.append(std::vector<uint32_t>(680 * 56, 0x123456));
}

// Things that are not files, made at `path`; the test of each is its type.
enum class Thing { device, fifo, socket, folder };
// Returns void because GoogleTest's ASSERT_ macros require it. A failed one leaves this function
// only; the calling test runs on.
void make(Thing thing, const fs::path& path) {
    switch (thing) {
        case Thing::device:
            // /dev/null's numbers; without the right to make a device, a
            // link to it.
            if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) fs::create_symlink("/dev/null", path);
            break;
        case Thing::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            break;
        case Thing::socket: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The copy stops one short of the field, and address{} has zeroed it, so the path
            // stays terminated. The field is short (108 bytes on Linux), so the temporary folder's
            // path must be short as well.
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            // bind makes the name in the file system, and that name outlives the descriptor: the
            // test still finds a socket at `path` after this function returns.
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
            ::close(fd);
            break;
        }
        case Thing::folder:
            fs::create_directory(path);
            break;
    }
}
// status follows links, so the link to /dev/null that make() may fall back on counts as a
// character device, just as a real node does.
fs::file_type type_of(const fs::path& path) { return fs::status(path).type(); }

// `said` is what the writer's error must contain; `name` only labels a failed check.
struct NotAFileCase {
    const char* name;
    Thing thing;
    const char* said;
};
const NotAFileCase kNotAFile[] = {
    {"a device", Thing::device, "a device"},
    {"a FIFO", Thing::fifo, "a FIFO"},
    {"a socket", Thing::socket, "a socket"},
    {"a folder", Thing::folder, "a folder"},
};

TEST(TapeFileSafety, ADeviceAFifoASocketOrAFolderIsNeverOpenedNorReplacedByAWriter) {
    // Tried both ways because going on with a tape has to read the file first, while replacing it
    // does not.
    for (const NotAFileCase& c : kNotAFile)
        for (bool go_on : {false, true}) {
            support::TempDir dir;
            const fs::path thing = dir / "t.png";
            make(c.thing, thing);
            const fs::file_type type = type_of(thing);
            // A FIFO opened to read back a tape would wait here for ever.
            Written w = write_lines({thing.string(), ""}, 1, go_on);
            ASSERT_TRUE(w.error) << c.name;
            EXPECT_NE(w.error->find(c.said), std::string::npos) << *w.error;
            EXPECT_EQ(type_of(thing), type) << c.name;
            // Nothing but the thing itself may be in the folder: a refused writer leaves no lock
            // and no temporary either.
            EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.png"}) << c.name;
        }
}

// The terminal run in a folder of its own, with a call sign and a 2 s recording as its input.
struct Station {
    support::TempDir dir;
    Station() {
        dir.write("CALLSIGN.TXT", "AB1CD\n");
        tapecheck::write_recording(dir / "rx.wav", tapecheck::hell_recording(2), 21446);
    }
    support::ExeResult tape(const std::string& tape, std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--input", (dir / "rx.wav").string(), "--tape", tape};
        args.insert(args.end(), more.begin(), more.end());
        // The script has no 2<Enter>, which would open the receive screen, so the refusals tested
        // with it do not depend on any sound having been received.
        return support::run_headless(dir, "3<Enter>", args);
    }
};

TEST(TapeFileSafety, ATapeThatIsNotAFileIsRefusedAtTheStart) {
    for (const NotAFileCase& c : kNotAFile) {
        Station run;
        make(c.thing, run.dir / "t.png");
        const fs::file_type type = type_of(run.dir / "t.png");
        support::ExeResult r = run.tape((run.dir / "t.png").string());
        // Status 2 is how the terminal ends when it refuses a tape, here and in the tests below.
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("t.png"), std::string::npos) << r.err;
        EXPECT_EQ(type_of(run.dir / "t.png"), type) << c.name;
    }
}

TEST(TapeFileSafety, ATapeNeverReplacesTheRunsOtherFilesNorAFileThatIsNotATapeOfThisTerminal) {
    struct Case {
        const char* name;
        const char* tape;
        std::vector<std::string> more;
        const char* said;
    } cases[] = {
        {"the --output file, there", "out.wav", {"--output", "out.wav"}, "--output"},
        {"the --output file, not yet there", "new.wav", {"--output", "./new.wav"}, "--output"},
        {"the call sign file", "CALLSIGN.TXT", {}, "call sign"},
        {"a hard link to the recording", "rx.png", {}, "recording"},
        {"another program's PNG", "other.png", {}, "remove it"},
        {"a file of text", "notes.png", {}, "remove it"},
    };
    for (const Case& c : cases) {
        Station run;
        run.dir.write("out.wav", "a transmission kept from before");
        // The recording itself under a second name: no comparison of paths can tell that the two
        // are one file.
        fs::create_hard_link(run.dir / "rx.wav", run.dir / "rx.png");
        write_foreign_png(run.dir / "other.png");
        run.dir.write("notes.png", "notes");
        std::map<std::string, std::string> before;
        // Names and bytes of the whole folder. Comparing the two maps catches a changed file, a
        // missing one and a new one alike, such as a new.wav made before the refusal.
        for (const std::string& name : names_in(run.dir)) before[name] = support::read_file(run.dir / name);
        std::vector<std::string> more = c.more;
        // Everything but the option is a file name and gets the run's folder in front. "./new.wav"
        // becomes <folder>/./new.wav while the tape is <folder>/new.wav: one file spelt in two
        // ways, and not yet there to be compared as a file.
        for (std::string& m : more)
            if (m != "--output") m = (run.dir / m).string();
        support::ExeResult r = run.tape((run.dir / c.tape).string(), more);
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        std::map<std::string, std::string> after;
        for (const std::string& name : names_in(run.dir)) after[name] = support::read_file(run.dir / name);
        EXPECT_EQ(after, before) << c.name;
    }
}

// Without a tape option, a decoded recording's tape goes beside it under its own name with .png.
// So p/holiday.wav leads to the foreign p/holiday.png, and q/x.wav leads to q/x.png, which is a
// recording in spite of its name and is given in the same run.
TEST(TapeFileSafety, DecodingNeverReplacesAFileThatIsNotItsTapeNorAnotherRecordingGiven) {
    support::TempDir dir;
    fs::create_directory(dir / "p");
    fs::create_directory(dir / "q");
    const std::vector<int16_t> signal = tapecheck::hell_recording(2);
    tapecheck::write_recording(dir / "p/holiday.wav", signal, 21446);
    write_foreign_png(dir / "p/holiday.png");
    tapecheck::write_recording(dir / "q/x.wav", signal, 21446);
    tapecheck::write_recording(dir / "q/x.png", tapecheck::hell_recording(2, 7), 21446);
    std::map<std::string, std::string> before;
    for (const char* name : {"p/holiday.png", "q/x.wav", "q/x.png"}) before[name] = support::read_file(dir / name);

    support::ExeResult holiday = support::run_exe({"--decode", "p/holiday.wav"}, dir);
    EXPECT_EQ(holiday.status, 2) << holiday.err;
    EXPECT_NE(holiday.err.find("not a tape of this terminal"), std::string::npos) << holiday.err;
    support::ExeResult both = support::run_exe({"--decode", "q/x.wav", "q/x.png"}, dir);
    EXPECT_EQ(both.status, 2) << both.err;
    EXPECT_NE(both.err.find("is the recording q/x.png"), std::string::npos) << both.err;
    for (const auto& [name, bytes] : before) EXPECT_EQ(support::read_file(dir / name), bytes) << name;

    // Its own tape, from a decoding before, it replaces.
    fs::remove(dir / "p/holiday.png");
    // Nothing is in the way now, so this run makes the tape that the next one has to replace.
    ASSERT_EQ(support::run_exe({"--decode", "p/holiday.wav"}, dir).status, 0);
    support::ExeResult again = support::run_exe({"--decode", "p/holiday.wav"}, dir);
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST(TapeFileSafety, ASecondWriterOfATapeOrATapeFolderIsRefusedAtItsStart) {
    support::TempDir dir;
    const std::string tape = (dir / "t.png").string();
    fs::create_directory(dir / "hours");
    {
        // The lock is taken in the constructor, before any line. It has to hold between two
        // writers of one process as well, which a classic fcntl lock, owned by the process, would
        // not do.
        host::TapeWriter first({tape, ""}, kInfo, false);
        first.line(line_at(0));
        EXPECT_THROW(host::TapeWriter({tape, ""}, kInfo, false), host::TapeError);
        host::TapeWriter folder({"", (dir / "hours").string()}, kInfo, false);
        EXPECT_THROW(host::TapeWriter({"", (dir / "hours").string()}, kInfo, false), host::TapeError);
        // An hour file being written is held as any tape.
        folder.line(line_at(0));
        folder.finish();
        std::optional<std::string> refusal;
        // `folder` is still alive here, so it is finish(), not the destructor, that must have let
        // the hour file go.
        try {
            host::TapeWriter hour({(dir / "hours/zavuziza-20240301-14.png").string(), ""}, kInfo, false);
        } catch (const host::TapeError& e) {
            refusal = e.what();
        }
        EXPECT_FALSE(refusal) << "the hour file is let go once its writer is finished";

        // The terminal itself, beside a writer in this process.
        Station run;
        host::TapeWriter holder({(run.dir / "held.png").string(), ""}, kInfo, false);
        support::ExeResult r = run.tape((run.dir / "held.png").string());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("being written by another run"), std::string::npos) << r.err;
        // "Success" is the system's text for error number 0; it would show up if the message
        // quoted errno where no system call had failed.
        EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
    }
    // Each writer gone, so is its lock.
    EXPECT_NO_THROW(host::TapeWriter({tape, ""}, kInfo, false));
    // The last writer took the tape and went without writing a line: the tape is still there and
    // no lock is beside it.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"hours", "t.png"}));
}

TEST(TapeFileSafety, AnHourFileHeldByAnotherWriterIsNotWrittenByAFolderWriter) {
    support::TempDir dir;
    const std::string hour = (dir / "zavuziza-20240301-14.png").string();
    host::TapeWriter holder({hour, ""}, kInfo, false);
    // The folder itself is free, so the constructor goes through. Which hour file is needed is
    // known only from a line's start, so the refusal comes back through error() and not as an
    // exception.
    Written w = write_lines({"", dir.path().string()}, 1);
    ASSERT_TRUE(w.error);
    EXPECT_NE(w.error->find("being written by another run"), std::string::npos) << *w.error;
}

// `change` is what befalls the tape, given its path; it runs on the writer's thread, between two
// lines.
struct DisplacedCase {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool gone;
};

TEST(TapeFileSafety, ATapeChangedUnderItsWriterIsLeftAsItIsAndTheLinesGoOnBesideIt) {
    const DisplacedCase cases[] = {
        {"added to", [](const fs::path& t) { std::ofstream(t, std::ios::app) << "more"; }, false},
        // Copying the lines so far from it once failed ": Success".
        {"cut short", [](const fs::path& t) { fs::resize_file(t, fs::file_size(t) / 2); }, false},
        {"replaced by another file", [](const fs::path& t) {
             // The rename puts another file under the tape's name in one step, so the path is
             // never empty: the writer has to see that the file there is no longer its own.
             const fs::path other = t.parent_path() / "other";
             std::ofstream(other) << "another's";
             fs::rename(other, t);
         }, false},
    };
    for (const DisplacedCase& c : cases) {
        support::TempDir dir;
        const fs::path tape = dir / "t.png";
        std::string left;
        Written w = write_lines({tape.string(), ""}, 3, false, [&](int k) {
            if (k != 0) return;
            c.change(tape);
            // Read at once, while the writer waits in this callback, so that anything it does to
            // the file afterwards shows as a difference.
            left = support::read_file(tape);
        });
        // GoogleTest evaluates the streamed message only when the check fails, so the empty
        // optional is never dereferenced.
        EXPECT_FALSE(w.error) << c.name << ": " << *w.error;
        EXPECT_EQ(w.notices.size(), 1u) << c.name;
        for (const std::string& notice : w.notices) {
            EXPECT_NE(notice.find("changed"), std::string::npos) << notice;
            EXPECT_NE(notice.find("t-2.png"), std::string::npos) << notice;
        }
        EXPECT_EQ(support::read_file(tape), left) << c.name;
        if (!fs::exists(dir / "t-2.png")) continue;
        const tapecheck::TapeFile beside = tapecheck::read_tape(dir / "t-2.png");
        EXPECT_EQ(beside.lines(), 2) << c.name;
        EXPECT_EQ(beside.picture.at(100, 0), 0x010101u * 41) << c.name;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"t-2.png", "t.png"})) << c.name;
    }
}

TEST(TapeFileSafety, ATapeMovedOrRemovedUnderItsWriterGoesOnInANewFileAtItsPathAndSaysSoOnce) {
    const DisplacedCase cases[] = {
        {"moved", [](const fs::path& t) { fs::rename(t, t.parent_path() / "moved.png"); }, true},
        {"removed", [](const fs::path& t) { fs::remove(t); }, true},
    };
    for (const DisplacedCase& c : cases)
        for (const bool folder : {false, true}) {
            support::TempDir dir;
            // A folder writer picks the file name from the hour of the line's start; this is the
            // name for 14:05 on line_at's day.
            const fs::path tape = dir / (folder ? "zavuziza-20240301-14.png" : "t.png");
            const host::TapeWriter::Target target{folder ? "" : tape.string(), folder ? dir.path().string() : ""};
            Written w = write_lines(target, 4, false, [&](int k) {
                if (k == 0) c.change(tape);
            });
            EXPECT_FALSE(w.error) << c.name << ": " << *w.error;
            EXPECT_EQ(w.notices.size(), 1u) << c.name;
            for (const std::string& notice : w.notices)
                EXPECT_NE(notice.find("moved or removed"), std::string::npos) << notice;
            const tapecheck::TapeFile again = tapecheck::read_tape(tape);
            EXPECT_EQ(again.lines(), 3) << c.name;
            EXPECT_EQ(again.picture.at(100, 0), 0x010101u * 41) << c.name;
            // True of the moved case alone. The old file must still be a readable tape, holding
            // the one line written before the move.
            if (fs::exists(dir / "moved.png")) {
                EXPECT_EQ(tapecheck::read_tape(dir / "moved.png").lines(), 1);
            }
        }
}

TEST(TapeFileSafety, AKilledWritersTemporaryAndLockAreTakenOverAndNothingIsLeftBesideTheTape) {
    support::TempDir dir;
    // What a writer killed in mid-version leaves: its temporary and its lock.
    dir.write(".t.png.tmp", "half a version");
    dir.write(".t.png.lock", "");
    {
        // Takes over both leftovers and goes without a line. The empty folder afterwards shows
        // that an idle writer makes no tape either.
        host::TapeWriter idle({(dir / "t.png").string(), ""}, kInfo, false);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    dir.write(".t.png.tmp", "half a version");
    // Asked to go on, but there is no tape to go on with: the file starts afresh, and its two
    // lines have no separator before them.
    Written w = write_lines({(dir / "t.png").string(), ""}, 2, true);
    EXPECT_FALSE(w.error) << *w.error;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.png"});
    EXPECT_EQ(tapecheck::read_tape(dir / "t.png").lines(), 2);
}

TEST(TapeFileSafety, ASymbolicLinkStaysALinkAndTheFileItLeadsToIsTheTape) {
    // Without the file the link leads nowhere at first, and the writer has to make the file at the
    // link's far end.
    for (const bool there : {false, true}) {
        support::TempDir dir;
        fs::create_directory(dir / "real");
        if (there) {
            ASSERT_FALSE(write_lines({(dir / "real/t.png").string(), ""}, 1).error);
        }
        // The link's text is relative, so it counts from the link's own folder, not from the
        // folder the test runs in.
        fs::create_symlink("real/t.png", dir / "t.png");
        Written w = write_lines({(dir / "t.png").string(), ""}, 2, /*go_on=*/true);
        EXPECT_FALSE(w.error) << *w.error;
        EXPECT_TRUE(fs::is_symlink(dir / "t.png"));
        // Gone on with: its line, a separator, the new ones.
        EXPECT_EQ(tapecheck::read_tape(dir / "real/t.png").lines(), there ? 4 : 2);
        // Looks beside the real file, where a temporary or a lock made for the link's target would
        // have been left.
        EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"t.png"});
    }
}

}  // namespace
