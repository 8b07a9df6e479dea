/*
 * Checks what the command line accepts and what it is told when it is refused. Most tests call the
 * parser in this process: parse() hands back the options read, and refusal() turns a thrown
 * HostError into its text, which tables of cases compare in full, so a change of wording fails
 * here too. The tests of --version, --help and the making of a tape folder start the built program
 * instead, for its output and exit status. Tests that need files work in a temporary folder of
 * their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/run/options.h"
#include "support/run.h"

namespace {

// Builds an argv as main() gets it: the program's name first, a null pointer last, and a count
// that leaves the null out. The name goes in before any pointer is taken, since inserting moves
// the strings. The pointers lead into this function's own copy of the arguments, so they are good
// only until it returns.
host::HostOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zavuziza");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return host::parse_options(int(args.size()), argv.data());
}

// Gives the message of the HostError that parsing throws, or "accepted" when there is none, so
// that a case wrongly let through shows up as a plain text mismatch. An exception of another type
// is not caught and fails the test that called.
std::string refusal(const std::vector<std::string>& args) {
    try {
        parse(args);
    } catch (const host::HostError& e) {
        return e.what();
    }
    return "accepted";
}

// A number is read as it is typed: the forms a C++ conversion would take as
// well (hex, an exponent, a plus sign, a point in a whole number) are
// refused, quoting the text, the form it must take and the range; a number
// out of range is told the range alone; and a mistake that CLI11 itself
// finds anywhere on the line is named before any number is read.
TEST(Options, NumbersAreReadAsTypedAfterTheParse) {
    // The rows pair a wrong form with a wrong size: 4.0 is told "a whole number", 17 only the
    // range. The twenty nines for --rig do not fit in 64 bits and must still be told the range,
    // not that they are no number. In the last three rows two things are wrong at once: the stray
    // word and --bogus win over the bad number before them, and --scale 0 wins over --tone 1
    // although it is typed later, so numbers are not checked in the order typed.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--scale", "0x4"}, "--scale 0x4: the window's scale must be a whole number from 1 to 16"},
        {{"--scale", "4.0"}, "--scale 4.0: the window's scale must be a whole number from 1 to 16"},
        {{"--scale", "17"}, "--scale 17: the window's scale must be from 1 to 16"},
        {{"--tone", "5000"}, "--tone 5000: the tone must be from 300 to 2700 Hz"},
        {{"--tone", "+900"}, "--tone +900: the tone must be a plain decimal number from 300 to 2700 Hz"},
        {{"--tone", "9e2"}, "--tone 9e2: the tone must be a plain decimal number from 300 to 2700 Hz"},
        {{"--rx-ppm", "-"}, "--rx-ppm -: the capture clock's trim must be a plain decimal number from -2000 to 2000 ppm"},
        {{"--tx-ppm", "-2000.01"}, "--tx-ppm -2000.01: the playback clock's trim must be from -2000 to 2000 ppm"},
        {{"--rig", "99999999999999999999"}, "--rig 99999999999999999999: hamlib's model number must be from 1 to 99999999"},
        {{"--rig-speed", "49"}, "--rig-speed 49: the serial speed must be from 50 to 10000000 baud"},
        {{"--tx-timeout", "86401"}, "--tx-timeout 86401: the longest transmission must be from 1 to 86400 s"},
        {{"--jobs", "1025"}, "--jobs 1025: the number of PCs at once must be from 1 to 1024"},
        {{"--max-seconds", "1e3"}, "--max-seconds 1e3: the PC's time limit must be a plain decimal number of seconds"},
        {{"--max-seconds", "1000000000.5"},
         "--max-seconds 1000000000.5: the PC's time limit must be more than 0 and at most 1000000000 s"},
        {{"--max-seconds", "0"}, "--max-seconds 0: the PC's time limit must be more than 0 and at most 1000000000 s"},
        {{"--scale", "0", "stray"}, "stray: no option before it takes a value (zavuziza --help lists the options)"},
        {{"--tone", "1", "--bogus"}, "--bogus: no such option (zavuziza --help lists them)"},
        {{"--headless", "--tone", "1", "--scale", "0"}, "--scale 0: the window's scale must be from 1 to 16"},
    };
    // The note on a failure reads two arguments, so a row in this table needs at least two.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.said) << c.args[0] << " " << c.args[1];
}

// What the parse itself finds is said in the terms of the command line: the
// option as typed, the option most likely meant, the value an option needs.
TEST(Options, ParseMistakesNameTheOptionAndWhatItTakes) {
    // No shortened name is accepted: --head is refused although it begins only a suggestion. In
    // the -realtime row, -abc is the value of --script in spite of its dash, so the complaint is
    // about the word after it. What follows an equals sign is left out of the name that is quoted,
    // as --no-wterfall=1 shows. --input takes a single value, which makes b.wav a stray file, and
    // a stray name ending in .wav is told which options would take it.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--headles"}, "--headles: no such option; did you mean --headless?"},
        {{"--head"}, "--head: no such option; did you mean --headless?"},
        {{"-headless"}, "-headless: no such option; did you mean --headless?"},
        {{"--script", "-abc", "-realtime"}, "-realtime: no such option; did you mean --realtime?"},
        {{"--tape-dri", "x"}, "--tape-dri: no such option; did you mean --tape-dir?"},
        {{"--no-wterfall=1"}, "--no-wterfall: no such option; did you mean --no-waterfall?"},
        {{"--frobnicate"}, "--frobnicate: no such option (zavuziza --help lists them)"},
        {{"-x"}, "-x: no such option (zavuziza --help lists them)"},
        {{"--input"}, "--input needs a value: --input FILE.wav"},
        {{"--headless", "--script"}, "--script needs a value: --script TEXT"},
        {{"--decode"}, "--decode needs a value: --decode FILE.wav..."},
        {{"--headless=maybe"}, "--headless takes no value: it is on when given, off when left out"},
        {{"--headless", "hell.wav"},
         "hell.wav: a file with no option before it; --input hell.wav plays it, --decode hell.wav turns it into a tape"},
        {{"--input", "a.wav", "b.wav"},
         "b.wav: a file with no option before it; --input b.wav plays it, --decode b.wav turns it into a tape"},
        {{"--ptt", "foo"}, "--ptt foo: the keying method must be cat, rts, dtr, cm108 or vox"},
    };
    // Only the first argument is noted here, since some rows have no second.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.said) << c.args[0];
}

TEST(Options, NumbersAtTheEdgesOfTheirRanges) {
    // Each value sits on a limit or is written in an unusual form that still counts as plain
    // decimal. A leading zero does not mean octal, so 016 is 16 and not 14, and the digits on one
    // side of the point may be missing, as in 2700. and -.5.
    host::HostOptions o = parse({"--headless", "--scale", "016", "--tone", "2700.", "--rx-ppm", "-.5", "--tx-ppm",
                                 "-2000", "--ptt-lead", "0", "--tx-timeout", "86400", "--max-seconds", "1000000000"});
    EXPECT_EQ(o.scale, 16);
    EXPECT_EQ(o.tone_hz, 2700);
    // Minus one half has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(o.rx_ppm, -0.5);
    EXPECT_EQ(o.tx_ppm, -2000);
    EXPECT_EQ(o.ptt_lead_ms, 0);
    EXPECT_EQ(o.tx_timeout_s, 86400);
    EXPECT_EQ(o.max_seconds, 1e9);
}

// --version says the project's version, the one its package's changelog
// begins with; --help begins by saying what the program is.
TEST(Options, VersionAndHelpSayWhatTheProgramIs) {
    std::ifstream changelog(std::filesystem::path(ZAVUZIZA_SOURCE_DIR) / "packaging/changelog");
    std::string entry;
    std::getline(changelog, entry);
    // Takes what stands between the first pair of parentheses. For a line "pkg (1.2) x" they are
    // at 4 and 8, so the piece starts at 5 and is 8 - 4 - 1 = 3 characters long: 1.2.
    const std::string version = entry.substr(entry.find('(') + 1, entry.find(')') - entry.find('(') - 1);
    support::TempDir dir;
    auto r = support::run_exe({"--version"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "zavuziza " + version + "\n");
    EXPECT_EQ(r.err, "");
    auto help = support::run_exe({"--help"}, dir);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the help begins with the sentence.
    EXPECT_EQ(help.out.rfind("zavuziza, a Feld Hellschreiber terminal for amateur radio", 0), 0u) << help.out;
}

// A --tape-dir that is not there is made with the folders above it, as a
// recorder does, and said once; one that is there is used as it is; a
// command line refused for another reason makes nothing; a file in the way
// is refused.
TEST(Options, TapeDirIsMadeWhenMissing) {
    support::TempDir dir;
    // The mask decides the mode of new folders and is inherited by the program started below. With
    // 022, a folder asked for with 0777 gets 0755, whatever mask the tester's shell had. It
    // belongs to the whole process, so the old value is kept for the end of the test.
    const mode_t umask_before = umask(022);
    const std::vector<std::string> run = {"--headless", "--tape-dir", "tapes/2024/march", "--script=AB1CD<Enter>3<Enter>"};
    auto first = support::run_exe(run, dir);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "zavuziza: made the folder tapes/2024/march for the tapes\n");
    // The folders above the last one are checked as well, since they are made by the same run and
    // must not end up with a narrower or wider mode.
    for (const char* folder : {"tapes", "tapes/2024", "tapes/2024/march"}) {
        struct stat made{};
        ASSERT_EQ(stat((dir / folder).c_str(), &made), 0) << folder;
        EXPECT_TRUE(S_ISDIR(made.st_mode)) << folder;
        // The mask 07777 keeps the set-id and sticky bits along with the permissions, so those
        // must be clear too.
        EXPECT_EQ(made.st_mode & 07777, 0755u) << folder;
    }
    auto again = support::run_exe(run, dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");

    // The folder's option comes first on this line and is fine by itself; the tone after it is
    // what fails. The folder must still not exist afterwards, so it may be made only once the
    // other checks have passed.
    EXPECT_EQ(refusal({"--tape-dir", (dir / "refused").string(), "--tone", "5000"}),
              "--tone 5000: the tone must be from 300 to 2700 Hz");
    EXPECT_FALSE(std::filesystem::exists(dir / "refused"));
    dir.write("a-file", "");
    EXPECT_EQ(refusal({"--tape-dir", (dir / "a-file").string()}),
              "--tape-dir " + (dir / "a-file").string() + ": a file is there, not a folder");
    // Here the file stands where a parent folder would have to be, so making the folder fails in
    // the system and the message ends with the system's own reason. In the case before, the path
    // itself is the file and the program's own words are used.
    const std::string below = (dir / "a-file/below").string();
    EXPECT_EQ(refusal({"--tape-dir", below}),
              "--tape-dir " + below + ": cannot make the folder " + below + ": Not a directory");
    umask(umask_before);
}

// A recording's start is a time of the tape's years; one past them would
// run the tape's times past what they hold.
TEST(Options, StartTimesOutsideTheTapesYearsAreRefused) {
    // The first second of 2201 and the last of 1969 lie just outside the limits. The time with
    // +01:00 reads as 1970 but is 23:30 on the last day of 1969 in UTC, so the offset has to be
    // applied before the range is checked.
    for (const char* time : {"9999-12-31T23:59:59Z", "2201-01-01T00:00:00Z", "1970-01-01T00:30:00+01:00",
                             "1969-12-31T23:59:59Z"})
        EXPECT_EQ(refusal({"--headless", "--start-time", time}),
                  std::string("--start-time ") + time + ": not a time from 1970 to 2200 like 2024-03-01T14:05:00Z");
    // The last second allowed is 7289654399 s after the start of 1970. In nanoseconds that is
    // about 7.29e18, which still fits in a signed 64-bit number, whose limit is about 9.22e18.
    // Both ends of the range are accepted.
    EXPECT_EQ(parse({"--headless", "--start-time", "2200-12-31T23:59:59Z"}).start_time_ns,
              7'289'654'399LL * 1'000'000'000);
    EXPECT_EQ(parse({"--headless", "--start-time", "1970-01-01T00:00:00Z"}).start_time_ns, 0);
}

}  // namespace

// A script file is read only when it is a plain file: a FIFO with no writer
// would hold the run for ever, a folder or a device is no script.
TEST(Options, AScriptFileThatIsNotAPlainFileIsRefusedWithoutWaiting) {
    support::TempDir dir;
    const std::string fifo = (dir / "fifo").string(), folder = (dir / "folder").string();
    // Nothing ever opens this FIFO for writing. An ordinary open for reading would block on it,
    // and the test would hang instead of failing, so the kind of file has to be found out without
    // such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    dir.write("keys.txt", "2<Enter>");
    struct Case {
        std::string path;
        std::string refusal;
    } cases[] = {
        {fifo, "the script file " + fifo + " is a FIFO, not a plain file"},
        {folder, "the script file " + folder + " is a folder, not a plain file"},
        {"/dev/null", "the script file /dev/null is a device, not a plain file"},
        {(dir / "missing").string(), "cannot read the script file " + (dir / "missing").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal({"--headless", "--script", "@" + c.path}), c.refusal);
    // The text of the file becomes the script as it stands: <Enter> is still spelled out in the
    // options at this stage.
    EXPECT_EQ(parse({"--headless", "--script", "@" + (dir / "keys.txt").string()}).script, "2<Enter>");
}

namespace {

// The skimmer goes with a station that hears the band (the window, the
// monitor or --decode) and a folder for its tapes; its receivers' own
// options are refused on anyone's command line.
TEST(Options, SkimNeedsAStationThatHearsTheBandAndATapeFolder) {
    support::TempDir dir;
    const std::string tapes = (dir / "tapes").string();
    // Each refused line breaks one rule, and the order of the checks shows where two could apply:
    // the --headless row has its tape folder, so only the lack of a band to hear is left to name.
    // The limits of --skim-max are tried just outside, at 0 and 65.
    const struct {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"--headless", "--skim", "--tape-dir", tapes}, "--skim needs the window, --monitor or --decode"},
        {{"--decode", "a.wav", "--skim"}, "--skim keeps a tape for each signal: add --tape-dir DIR"},
        {{"--skim-max", "4"}, "--skim-max is for --skim"},
        {{"--skim", "--skim-max", "0", "--tape-dir", tapes}, "--skim-max 0: the number of skimmed receivers at once must be from 1 to 64"},
        {{"--skim", "--skim-max", "65", "--tape-dir", tapes}, "--skim-max 65: the number of skimmed receivers at once must be from 1 to 64"},
        {{"--skim-receiver", "7844"}, "--skim-receiver is the skimmer's own: it starts its receivers with it"},
        {{"--monitor", "--skim-receiver", "7844", "--tape-dir", tapes},
         "--skim-receiver is the skimmer's own: it starts its receivers with it"},
        {{"--headless", "--skim-source", "x"}, "--skim-source is for --skim-receiver"},
        {{"--headless", "--skim-recording"}, "--skim-recording is for --skim-receiver"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.refusal) << c.args.back();
    const host::HostOptions o = parse({"--decode", "a.wav", "--skim", "--skim-max", "3", "--tape-dir", tapes});
    EXPECT_TRUE(o.skim);
    EXPECT_EQ(o.skim_max, 3);
    // This line is taken where the --monitor row above is refused; it has --start-time and --tone
    // in addition. A change to the check on --skim-receiver must keep both outcomes.
    const host::HostOptions r = parse({"--monitor", "--skim-receiver", "7844", "--start-time", "2024-03-01T14:05:00Z",
                                       "--tape-dir", tapes, "--tone", "1200"});
    EXPECT_EQ(r.skim_receiver_rate_hz, 7844);
    EXPECT_FALSE(r.realtime) << "a receiver runs as fast as its samples come";
}

}  // namespace

// The calls heard and the reports: each mistake named, --report refused
// without what it sends.
TEST(Options, CallsAlertsAndReportsAreCheckedBeforeTheRun) {
    support::TempDir dir;
    dir.write("file", "");
    // A plain file, used below as if it were a folder to get a calls path whose parent cannot hold
    // it, and also as the recording given to --decode.
    const std::string file = (dir / "file").string();
    // The rows with --report add the needed options one at a time, so each shows the next thing
    // missing: first the locator, then the frequency, then a well-formed locator and collector.
    // Port 70000 is refused because a port number ends at 65535. A frequency typed in MHz, such as
    // 14.063, is not converted but told to be whole Hz. The two x.wav names are compared as typed,
    // with no such file made by the test.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--calls", file + "/calls.txt"}, "--calls " + file + "/calls.txt: no folder " + file},
        {{"--calls", dir.path().string()}, "--calls " + dir.path().string() + ": not a file name"},
        {{"--calls", "CALLSIGN.TXT"}, "--calls CALLSIGN.TXT is the call sign file CALLSIGN.TXT: name another file"},
        {{"--calls", "x.wav", "--input", "x.wav"}, "--calls x.wav is the --input file: name another file"},
        {{"--alert", "W1AW,QRZ"},
         "--alert W1AW,QRZ: \"QRZ\" is not a call sign (prefix, digit, suffix, like W1AW or DL/W1AW/P), and calls are "
         "separated by commas alone"},
        {{"--dial", "14.063"}, "--dial 14.063: the dial's frequency must be a whole number of Hz from 1 to 4294000000"},
        {{"--dial", "0"}, "--dial 0: the dial's frequency must be a whole number of Hz from 1 to 4294000000"},
        {{"--dial", "99999999999"}, "--dial 99999999999: the dial's frequency must be a whole number of Hz from 1 to 4294000000"},
        {{"--dial", "1", "--locator", "FN31", "--report-to", "[::1]:14739"}, "--locator is for --report"},
        {{"--report-to", "localhost:4739"}, "--report-to is for --report"},
        {{"--report", "--dial", "14063000"}, "--report needs the station's place: add --locator, e.g. --locator FN31pr"},
        {{"--report", "--locator", "FN31pr"},
         "--report sends the frequency (the dial plus the tone): add --rig MODEL, or --dial HZ"},
        {{"--report", "--locator", "ZZ99", "--dial", "1"},
         "--locator ZZ99: not a Maidenhead locator (two letters A-R, two digits, and perhaps two letters A-X and two "
         "digits, like FN31 or FN31pr)"},
        {{"--report", "--locator", "FN31", "--dial", "1", "--report-to", "localhost"},
         "--report-to localhost: give the collector as HOST:PORT, e.g. localhost:4739"},
        {{"--report", "--locator", "FN31", "--dial", "1", "--report-to", "host:70000"},
         "--report-to host:70000: give the collector as HOST:PORT, e.g. localhost:4739"},
        {{"--report", "--locator", "FN31", "--dial", "1", "--report-to", "a;b:4739"},
         "--report-to a;b:4739: give the collector as HOST:PORT, e.g. localhost:4739"},
        {{"--report", "--locator", "FN31", "--dial", "1", "--decode", file},
         "--report is for reception as it happens: it does not go with --decode"},
    };
    for (const auto& c : cases) {
        // The table is const, so --headless is put in front of a copy. The rows that are about
        // other options can then leave the mode out.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--headless");
        EXPECT_EQ(refusal(args), c.said);
    }
    const host::HostOptions o = parse({"--headless", "--alert", "w1aw,DL/AB1CD/P", "--dial", "14063000"});
    // Calls are kept in capitals and without what is added around them: w1aw becomes W1AW, and
    // DL/AB1CD/P is cut down to AB1CD.
    EXPECT_EQ(o.alert_calls, (std::vector<std::string>{"W1AW", "AB1CD"}));
    EXPECT_EQ(o.dial_hz, 14'063'000);
}
