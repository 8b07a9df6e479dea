#pragma once
// A private X server for the window tests: Xvfb on a display number of its
// own choosing, with the tools that drive it (xdotool for keys, ImageMagick's
// import for what the window shows) and a polite close of a window as a
// window manager's close button sends it.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace window_test {

class XDisplay {
public:
    // Starts Xvfb with one 1280x1600 24-bit screen (the PC's screen twice,
    // with the station strip below it); on failure `error()` says why.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& name() const { return name_; }

    // Runs a shell command with DISPLAY set to this server; returns its
    // standard output, and its exit status in *status when asked.
    std::string run(const std::string& command, int* status = nullptr) const;

    // The id of the window whose title contains `title`, waiting up to
    // `seconds` for it to appear; 0 when it does not.
    unsigned long find_window(const std::string& title, double seconds = 20) const;
    std::string window_name(unsigned long id) const;
    // Focuses the window and types the keys (xdotool key names).
    bool press(unsigned long id, const std::vector<std::string>& keys) const;
    // What the window shows, as 0x00RRGGBB dots; empty when it cannot be read.
    std::vector<uint32_t> capture(unsigned long id, int* width, int* height) const;
    // Asks the window to close (WM_DELETE_WINDOW), as a window manager does.
    bool close_window(unsigned long id) const;

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

// A suite whose tests open windows in the test's own process: one X server
// for the suite, DISPLAY pointing at it, and SDL's null audio driver (no
// sound server in these tests; the speaker's callback still runs).
class WindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static XDisplay* display_;
};

// The terminal started in `dir` with `args`, its window on `x`'s display and
// its audio on SDL's null driver (silence in, nothing heard, played in real
// time); the child's pid.
pid_t start_terminal(const XDisplay& x, const std::string& dir, const std::vector<std::string>& args);

// Ends a terminal that is still running when it goes (a test that failed
// half way).
struct KilledAtEnd {
    pid_t pid;
    ~KilledAtEnd();
};

// A PNG file as 0x00RRGGBB dots; empty when it cannot be read.
std::vector<uint32_t> read_png(const std::string& path, int* width, int* height);

// `big` (w*f by h*f dots) shrunk by a whole factor f: each f x f block
// becomes its dot, or 0xFF000000 when the block's dots differ; empty when
// `big` has another size.
std::vector<uint32_t> shrink(const std::vector<uint32_t>& big, int big_width, int big_height, int factor);

// How many dots differ.
size_t count_differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace window_test
