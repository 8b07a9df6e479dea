// A weak input in the window on a private X server: a carrier 25 dB under
// full scale at the receiver's tone paints nothing at the defaults, and the
// title says F5 turns the AGC on; once F5 has, dots paint and the note goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/window/weak_input.h"
#include "support/audio_signal.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using window_test::XDisplay;

// Waits up to `seconds` for the window's title to show the note (or not).
bool note_becomes(const XDisplay& x, unsigned long id, bool shown, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if ((x.window_name(id).find(host::kTooWeakToPaint) != std::string::npos) == shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The terminal in the window on a carrier at the receiver's tone, `level`
// of full scale; the receive screen entered. Calls `check` with the window.
template <typename Check>
void on_a_carrier(double level, Check check) {
    XDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    fs::path dir = fs::temp_directory_path() / ("window-weak-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "CALLSIGN.TXT") << "DL1ABC\n";
    constexpr int kRate = 48000;
    audio_test::write_wav((dir / "weak.wav").string(), kRate, 1,
                          audio_test::tone(857.84, kRate, size_t(kRate) * 60, 32767 * level));

    window_test::KilledAtEnd terminal{window_test::start_terminal(x, dir.string(), {"--scale", "1", "--input", "weak.wav"})};

    unsigned long id = x.find_window("Z A V U Z I Z A");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_EQ(x.window_name(id).find(host::kTooWeakToPaint), std::string::npos) << "on the menu";
    ASSERT_TRUE(x.press(id, {"2", "Return"}));  // the receive screen
    check(x, id);
    fs::remove_all(dir);
}

TEST(HostWindowWeakInput, TheTitleSaysF5WhileASignalInTheBandPaintsNothingAndNotOnceItPaints) {
    on_a_carrier(0.056, [](const XDisplay& x, unsigned long id) {  // 25 dB under full scale
        EXPECT_TRUE(note_becomes(x, id, true, 15)) << x.window_name(id);
        ASSERT_TRUE(x.press(id, {"F5"}));  // the card's AGC
        EXPECT_TRUE(note_becomes(x, id, false, 15)) << x.window_name(id);
    });
}

TEST(HostWindowWeakInput, AStrongSignalThatPaintsHasNoNote) {
    on_a_carrier(0.5, [](const XDisplay& x, unsigned long id) {
        EXPECT_FALSE(note_becomes(x, id, true, 8)) << x.window_name(id);
    });
}

}  // namespace
