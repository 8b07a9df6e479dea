// The reader's text files: --text beside a run's tape, --decode's FILE.txt
// beside each FILE.png, and the file written whole each time.
#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "station/reader/read_text_file.h"
#include "support/hell_station.h"
#include "support/run.h"
#include "support/tape_file.h"
#include "support/wav_file.h"

namespace {

namespace fs = std::filesystem;

// Lines come back without their newline. A file that cannot be opened gives an empty vector, so a
// missing file shows up as a wrong count in the tests' size checks.
std::vector<std::string> file_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Reads byte for byte, so newlines and tabs are compared too. A missing file reads as an empty
// string, the same as an empty file.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of the lines, joined where the lines meet, without the spaces
// at its ends.
std::string joined_text(const std::vector<std::string>& lines) {
    std::string text;
    // The text is what follows the last tab: "2024-03-01T14:05:17Z\t857.8\tAB1CD K" adds "AB1CD
    // K". Without a tab, rfind gives npos, and npos + 1 wraps to 0, so the whole line is added.
    for (const std::string& line : lines) text += line.substr(line.rfind('\t') + 1);
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

constexpr double kSnrDb = 10;

// 50 s of text from the program's own font.
std::string write_station(const fs::path& wav) {
    const std::string sent = hell::random_text(120, 21);
    hell::Conditions c;
    c.snr_db = kSnrDb;
    support::write_wav(wav, hell::station_audio(hell::own_station_font(), sent, c), 21446);
    return sent;
}

TEST(ReaderText, ALineForEachTapeLineWithItsTimeToneAndText) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::string sent = write_station(dir / "in.wav");
    // The wait outlasts the 50 s of text, so the whole of it has been played before Esc leaves the
    // receive screen.
    const support::ExeResult r = support::run_headless(
        dir, "2<Enter><wait 60><Esc>3<Enter>",
        {"--input=in.wav", "--tape=t.png", "--text=t.txt", "--start-time=2024-03-01T14:05:00Z", "--max-seconds=120"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = file_lines(dir / "t.txt");
    const tapecheck::TapeFile tape = tapecheck::read_tape(dir / "t.png");
    ASSERT_EQ(int(lines.size()), tape.lines());
    // The run starts at 14:05:00 and receives for about a minute, hence minutes 05 and 06. The
    // text may be empty but holds printable ASCII alone, space to tilde.
    const std::regex form(R"(2024-03-01T14:0[5-6]:[0-5][0-9]Z\t857\.8\t[ -~]*)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
    // The first line starts at the receive screen's first column, 17.1 s
    // a line after it.
    EXPECT_EQ(lines[1].substr(0, 20), "2024-03-01T14:05:17Z");
    const std::string read = joined_text(lines);
    // Noise may cost a few characters. The division is of whole numbers: 120 characters sent would
    // allow 2 edits.
    EXPECT_LE(hell::edit_distance(sent, read), sent.size() / 50) << "sent " << sent << "\nread " << read;
}

TEST(ReaderText, DecodeWritesTheTextBesideEachTape) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "AB1CD\n");
    const std::string sent = write_station(dir / "a.wav");
    const support::ExeResult r = support::run_exe({"--decode", "a.wav"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = file_lines(dir / "a.txt");
    ASSERT_EQ(int(lines.size()), tapecheck::read_tape(dir / "a.png").lines());
    EXPECT_LE(hell::edit_distance(sent, joined_text(lines)), sent.size() / 50) << joined_text(lines);
    // No start time is given here, so the first column counts from the start of the recording
    // instead of showing a date.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\+00:00:00\t857\.8\t.*)"))) << lines[0];
}

// Builds a line starting ns nanoseconds after the Unix epoch, with one confidence value per
// character. The tone of 857.84 Hz appears in the files as 857.8.
host::ReadLine line_at(int64_t ns, const std::string& text) {
    host::ReadLine l;
    l.start = host::TapeTime{ns, false};
    l.tone_hz = 857.84;
    l.text = text;
    l.confidence.assign(text.size(), 1.0f);
    return l;
}

// The cast comes first so that the product, about 1.7e18, is worked out in 64 bits, where it fits.
constexpr int64_t k14h = int64_t(1709301900) * 1000000000;  // 2024-03-01T14:05:00Z

TEST(ReaderText, EachVersionReplacesTheFileWholeThroughItsLinkAndGoesOnWhenAsked) {
    support::TempDir dir;
    fs::create_directory(dir / "real");
    // The link's relative target is resolved from the link's own folder, so it leads to
    // dir/real/t.txt.
    fs::create_symlink("real/t.txt", dir / "t.txt");
    {
        // The block ends this writer's life before the finished file is checked and other writers
        // take up the same path.
        host::ReadTextFile f({(dir / "t.txt").string(), {}}, /*go_on=*/false, /*durable=*/true);
        f.line(line_at(k14h, "CQ CQ DE AB1CD"));
        struct stat first {};
        ASSERT_EQ(::stat((dir / "real/t.txt").c_str(), &first), 0);
        f.line(line_at(k14h + 17'000'000'000, "AB1CD K"));
        struct stat second {};
        ASSERT_EQ(::stat((dir / "real/t.txt").c_str(), &second), 0);
        // A new file took the name: a reader holding the old one saw it whole.
        EXPECT_NE(first.st_ino, second.st_ino);
        EXPECT_FALSE(f.error());
    }
    // Renaming a new file onto the link's own name would have turned the link into a plain file;
    // the replacement has to happen at its target.
    EXPECT_TRUE(fs::is_symlink(dir / "t.txt"));
    EXPECT_EQ(slurp(dir / "real/t.txt"),
              "2024-03-01T14:05:00Z\t857.8\tCQ CQ DE AB1CD\n2024-03-01T14:05:17Z\t857.8\tAB1CD K\n");
    EXPECT_FALSE(fs::exists(dir / "real/.t.txt.tmp"));
    // Going on keeps the two lines already there, so the next one is the third.
    host::ReadTextFile again({(dir / "t.txt").string(), {}}, /*go_on=*/true, /*durable=*/false);
    // The control character must come out as an underscore, while the question mark stays.
    again.line(line_at(k14h + 34'000'000'000, "\x01?"));
    EXPECT_EQ(file_lines(dir / "real/t.txt").size(), 3u);
    EXPECT_EQ(file_lines(dir / "real/t.txt")[2], "2024-03-01T14:05:34Z\t857.8\t_?");
    // Without go_on, the first line written drops the three lines of the earlier writers.
    host::ReadTextFile fresh({(dir / "t.txt").string(), {}}, /*go_on=*/false, /*durable=*/false);
    fresh.line(line_at(k14h, "DE AB1CD"));
    EXPECT_EQ(file_lines(dir / "real/t.txt").size(), 1u);
}

TEST(ReaderText, SavedNowAndThenAnHoursFileIsOnDiskWhenTheHourIsDoneAndAllOfItAtTheEnd) {
    support::TempDir dir, every_line;
    const int64_t hour = int64_t(3600) * 1000000000;
    // An hour between saves is far longer than the test takes, so what reaches the disk comes from
    // the change of hour or from finish().
    host::ReadTextFile once({{}, dir.path().string()}, false, false, std::chrono::hours(1));
    host::ReadTextFile each({{}, every_line.path().string()}, false, false);
    // Both writers get the same lines, which makes the files of the one that saves at every line
    // the reference for the other.
    for (host::ReadTextFile* f : {&once, &each}) {
        f->line(line_at(k14h, "CQ DE AB1CD"));
        f->line(line_at(k14h + 17'000'000'000, "K"));
    }
    EXPECT_FALSE(fs::exists(dir / "zavuziza-20240301-14.txt"));
    // Stamped 15:05, this line closes the 14 o'clock file and opens the next, which the slow saver
    // still holds in memory.
    for (host::ReadTextFile* f : {&once, &each}) f->line(line_at(k14h + hour, "QRZ"));
    EXPECT_EQ(slurp(dir / "zavuziza-20240301-14.txt"), slurp(every_line / "zavuziza-20240301-14.txt"));
    EXPECT_FALSE(fs::exists(dir / "zavuziza-20240301-15.txt"));
    once.finish();
    EXPECT_EQ(slurp(dir / "zavuziza-20240301-15.txt"), slurp(every_line / "zavuziza-20240301-15.txt"));
    // Two missing files would also compare equal above; the count shows that the line was really
    // written.
    EXPECT_EQ(file_lines(dir / "zavuziza-20240301-15.txt").size(), 1u);
    EXPECT_FALSE(once.error());
}

TEST(ReaderText, AFolderGetsAFileForEachHourAndAFileThatIsNoFileIsAnError) {
    support::TempDir dir;
    host::ReadTextFile hours({{}, dir.path().string()}, false, false);
    // The hour in the file's name comes from the line's own time, not from the clock at the time
    // of writing.
    hours.line(line_at(k14h, "A"));
    hours.line(line_at(k14h + int64_t(3600) * 1000000000, "B"));
    EXPECT_EQ(file_lines(dir / "zavuziza-20240301-14.txt").size(), 1u);
    EXPECT_EQ(file_lines(dir / "zavuziza-20240301-15.txt").size(), 1u);

    // Opening a FIFO to read normally blocks until something writes to it, so the writer has to
    // report an error here, not wait.
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    host::ReadTextFile fifo({(dir / "fifo.txt").string(), {}}, true, false);
    fifo.line(line_at(k14h, "A"));
    // The message is dereferenced below, so the test stops here if there is none.
    ASSERT_TRUE(fifo.error());
    EXPECT_NE(fifo.error()->find("not a regular file"), std::string::npos) << *fifo.error();

    // The same FIFO given on the command line must end the program with status 2 and a message
    // that names the option.
    const support::ExeResult r = support::run_headless(dir, "<wait 1>", {"--text", (dir / "fifo.txt").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--text"), std::string::npos) << r.err;
}

}  // namespace
