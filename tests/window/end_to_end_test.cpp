// The terminal itself in its window on a private X server, driven by keys as
// an operator would, step by step from a first start to the exit; at each
// step the window must show, dot for dot after scaling down, what a headless
// run of the same keys saves as its screenshot.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using window_test::XDisplay;

struct Step {
    std::vector<std::string> keys;  // xdotool names, for the window
    std::string script;             // the same keys in the headless script
    double settle_s;                // PC time before the headless screenshot
    const char* title;              // the window's title after it
};

const char* const kText = " - text";
const char* const kGraphics = " - graphics 640x480";

// From a first start (no call sign yet) to the exit.
const Step kSteps[] = {
    {{}, "", 1, kText},  // the call sign prompt
    {{"d", "l", "1", "a", "b", "c", "Return"}, "dl1abc<Enter>", 1, kText},  // the menu
    {{"1", "Return"}, "1<Enter>", 2, kGraphics},                           // the scope
    {{"Escape"}, "<Esc>", 1, kText},                                       // the menu again
    {{"2", "Return"}, "2<Enter>", 2, kGraphics},                           // the receive screen
    {{"F6"}, "<F6>", 1, kGraphics},                                        // in grey
    {{"space"}, "<Space>", 2, kText},                                      // the transmit screen
    // Typed text goes out at 2.5 characters a second; the echo line is
    // empty again once it is sent.
    {{"shift+c", "shift+q", "space", "d", "e", "space", "shift+d", "shift+l", "1", "shift+a", "shift+b", "shift+c"},
     "CQ de DL1ABC", 10, kText},
    {{"Escape"}, "<Esc>", 3, kGraphics},  // back to the receive screen
    {{"Escape"}, "<Esc>", 1, kText},      // the menu
};

// The terminal in its window, started in `dir`.
pid_t start_terminal(const XDisplay& x, const fs::path& dir, const fs::path& wav) {
    return window_test::start_terminal(x, dir.string(), {"--output", wav.string()});
}

// Its exit status, waiting at most `seconds`; -1 when it did not end.
int wait_for_exit(pid_t pid, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The samples of a recording that are not silence.
long keyed_samples(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return -1;
    std::vector<short> buf(4096);
    long keyed = 0;
    sf_count_t n;
    while ((n = sf_read_short(f, buf.data(), sf_count_t(buf.size()))) > 0)
        for (sf_count_t i = 0; i < n; ++i) keyed += buf[i] != 0;
    sf_close(f);
    return keyed;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostWindowEndToEnd, AnOperatorsSessionLooksAsTheHeadlessRunSaysAndEndsWithStatusZero) {
    XDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    fs::path base = fs::temp_directory_path() / ("window-e2e-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "headless");
    fs::create_directories(base / "window");

    // The headless run: the same keys, screenshots after each step. A
    // screen that moves by itself (the scope redraws its trace in a cycle
    // of five pictures, 50 ms each) is shot in each phase of its cycle: the
    // window, which shows a picture at its own pace, must show one of them.
    constexpr int kPhases = 5;
    std::string script;
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        char wait[32];
        std::snprintf(wait, sizeof wait, "<wait %g>", kSteps[i].settle_s);
        script += kSteps[i].script + wait;
        for (int k = 0; k < kPhases; ++k)
            script += std::string(k ? "<wait 0.05>" : "") + "<shot step" + std::to_string(i) + "-" + std::to_string(k) + ".png>";
    }
    script += "3<Enter>";
    std::string command = "cd '" + (base / "headless").string() + "' && '" ZAVUZIZA_EXE "' --headless --output tx.wav --script '" +
                          script + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The window run.
    pid_t terminal = start_terminal(x, base / "window", base / "window" / "tx.wav");
    unsigned long id = x.find_window("Z A V U Z I Z A");
    ASSERT_NE(id, 0u) << "no window";
    constexpr int kFactor = 2;  // 1280x1600 fits the picture twice, and the strip below it
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& step = kSteps[i];
        if (!step.keys.empty()) {
            ASSERT_TRUE(x.press(id, step.keys)) << "step " << i;
        }
        int w = 0, h = 0;
        std::vector<std::vector<uint32_t>> expected;
        for (int k = 0; k < kPhases; ++k) {
            const fs::path shot = base / "headless" / ("step" + std::to_string(i) + "-" + std::to_string(k) + ".png");
            expected.push_back(window_test::read_png(shot.string(), &w, &h));
            ASSERT_EQ(expected.back().size(), size_t(640 * 480)) << "no headless screenshot " << shot;
        }
        // The window runs in real time: give each step time to settle.
        size_t differences = expected[0].size();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<uint32_t> shown;
        while (std::chrono::steady_clock::now() < until) {
            shown = x.capture(id, &w, &h);
            // The PC's screen, above the station strip.
            if (w == 640 * kFactor && h >= 480 * kFactor) {
                shown.resize(size_t(w) * 480 * kFactor);
                const std::vector<uint32_t> screen = window_test::shrink(shown, w, 480 * kFactor, kFactor);
                for (const std::vector<uint32_t>& phase : expected)
                    differences = std::min(differences, window_test::count_differences(screen, phase));
                if (differences == 0) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(differences, 0u) << "step " << i << ": the window differs from the headless screenshot";
        EXPECT_EQ(x.window_name(id), std::string("Z A V U Z I Z A") + step.title + " - tone 857.8 Hz") << "step " << i;
    }
    ASSERT_TRUE(x.press(id, {"3", "Return"}));
    EXPECT_EQ(wait_for_exit(terminal, 20), 0);
    EXPECT_EQ(read_file(base / "window" / "CALLSIGN.TXT"), read_file(base / "headless" / "CALLSIGN.TXT"));
    EXPECT_NE(read_file(base / "window" / "CALLSIGN.TXT").find("DL1ABC"), std::string::npos);
    // Both sent the same characters: the same number of keyed samples, only
    // the silences between them differ.
    long window_keyed = keyed_samples(base / "window" / "tx.wav");
    EXPECT_GT(window_keyed, 0);
    EXPECT_EQ(window_keyed, keyed_samples(base / "headless" / "tx.wav"));
    fs::remove_all(base);
}

}  // namespace

namespace {

// With no display the terminal opens nothing (no window nobody sees, no
// sound devices) and says in one line what to do instead.
TEST(HostWindowEndToEnd, WithoutADisplayItSaysSoInOneLineAndPointsToHeadless) {
    support::TempDir dir;
    support::ExeOptions no_display;
    no_display.timeout = std::chrono::seconds(30);
    no_display.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
    support::ExeResult r = support::run_exe({}, dir, no_display);
    ASSERT_FALSE(r.timed_out) << "the terminal waited for a display that is not there";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zavuziza: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
              "run with --headless\n");
    EXPECT_FALSE(fs::exists(dir / "CALLSIGN.TXT"));
}

}  // namespace

namespace {

// A scale whose window is larger than the desktop is refused in one line
// that names the largest scale that fits, before any window opens: the
// window would open with its top and the strip off the desktop.
TEST(HostWindowEndToEnd, AScaleThatDoesNotFitTheDesktopIsRefusedNamingTheLargestThatDoes) {
    XDisplay x;  // 1280x1600
    ASSERT_TRUE(x.ok()) << x.error();
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", "DL1ABC\n");
    support::ExeOptions on_x;
    on_x.timeout = std::chrono::seconds(30);
    on_x.env = {{"DISPLAY", x.name()}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"}};
    support::ExeResult r = support::run_exe({"--scale", "3"}, dir, on_x);
    ASSERT_FALSE(r.timed_out) << "the window opened";
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("zavuziza: --scale 3 makes a window of 1920x")) << r.err;
    EXPECT_TRUE(r.err.ends_with(", larger than the desktop's 1280x1600: the largest scale that fits is 2\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
