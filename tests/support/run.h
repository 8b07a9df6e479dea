#pragma once
// Running the PC from a test: the built executable in a directory of its own
// (end-to-end), or power-on in this process with a program of the test's
// own. Reading back what a run saved is in screen_files.h.
//
//   support::TempDir dir;
//   support::ExeResult r = support::run_headless(dir, "1<wait 2><text menu.txt>3", {"--max-seconds", "60"});
//   EXPECT_EQ(r.status, 0) << r.err;
//   auto rows = support::read_text_dump(dir / "menu.txt");
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes; kept (and its path printed)
// when the environment variable ZAVUZIZA_KEEP_TEMP is set, to look at a
// failure.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    operator const std::filesystem::path&() const { return path_; }

    // Writes `contents` to the file `name` in the directory; its path.
    std::filesystem::path write(const std::string& name, const std::string& contents) const;

private:
    std::filesystem::path path_;
};

struct ExeResult {
    int status = -1;         // the exit status; -1 when a signal ended it
    int signal = 0;          // the signal that ended it, else 0
    bool timed_out = false;  // killed (SIGKILL) because it ran past the time limit
    std::string out, err;    // everything written to standard output and error
};

struct ExeOptions {
    std::chrono::seconds timeout{120};
    // The program to run, by its path; empty: the built terminal (ZAVUZIZA_EXE).
    std::filesystem::path program{};
    // Set (a value) or removed (nullopt) on top of the test's environment.
    // BLASTER is removed unless set here, so that the card is the default.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
};

// Runs the built executable (ZAVUZIZA_EXE), or options.program, with `args`
// in `dir` as its current directory, standard input from /dev/null.
ExeResult run_exe(const std::vector<std::string>& args, const std::filesystem::path& dir,
                  const ExeOptions& options = {});

// run_exe with "--headless --script=SCRIPT" followed by `extra`.
ExeResult run_headless(const std::filesystem::path& dir, const std::string& script,
                       const std::vector<std::string>& extra = {}, const ExeOptions& options = {});

struct PowerOnResult {
    int status = -1;
    std::string out, err;
};

// host::power_on in this process with `args` (without the program's name)
// and `program` in place of the terminal, on the current directory.
PowerOnResult run_power_on(const std::vector<std::string>& args, void (*program)());

}  // namespace support
