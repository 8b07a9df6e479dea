// --alert in the window: a CQ of an awaited call received, and the title
// says it was heard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/hell_station.h"
#include "support/wav_file.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using window_test::XDisplay;

TEST(HostWindowAlert, TheTitleSaysWhenAnAwaitedCallIsHeard) {
    XDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    const fs::path dir = fs::temp_directory_path() / ("window-alert-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "CALLSIGN.TXT") << "W1AW\n";
    hell::Conditions c;
    c.snr_db = 20;
    support::write_wav(dir / "cq.wav", hell::station_audio(hell::own_station_font(), "CQ CQ DE AB1CD AB1CD K", c), 21446);

    window_test::KilledAtEnd terminal{
        window_test::start_terminal(x, dir.string(), {"--scale", "1", "--input", "cq.wav", "--alert", "AB1CD"})};
    const unsigned long id = x.find_window("Z A V U Z I Z A");
    ASSERT_NE(id, 0u) << "no window";
    EXPECT_EQ(x.window_name(id).find("heard"), std::string::npos) << x.window_name(id);
    ASSERT_TRUE(x.press(id, {"2", "Return"}));  // the receive screen
    // The sending takes 10 s, and its tape line ends 17 s after it began.
    bool heard = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!heard && std::chrono::steady_clock::now() < until) {
        heard = x.window_name(id).find("heard AB1CD at ") != std::string::npos;
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(heard) << x.window_name(id);
    fs::remove_all(dir);
}

}  // namespace
