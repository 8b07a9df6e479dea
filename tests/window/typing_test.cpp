// Keys typed faster than the program takes them, and text pasted into the
// window: the window holds what the BIOS buffer (15 keys) has no room for
// and hands it on as the program frees room, so nothing is lost; a paste
// types at most what the program's line takes and says the rest in the
// title. The program here takes one key per 100 ms, as the transmit screen
// takes one per character it sends.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/window/window.h"
#include "x_display.h"

namespace {

using window_test::XDisplay;

constexpr const char* kTitle = "Z A V U Z I Z A";

std::string g_typed;  // the program's thread, read after it ended
std::atomic<size_t> g_count{0};
size_t g_wanted = 0;
std::atomic<bool> g_looked{false};  // the test has read what it waits for

// Takes one key per 100 ms of the PC's time until it has all it waits for,
// then waits for the test to have looked at the window.
void slow_reader() {
    pc::Machine& m = pc::Machine::current();
    while (g_typed.size() < g_wanted) {
        m.wait_until(m.now() + 100 * pc::kNanosPerMs);
        if (m.keyboard.has_key()) g_typed += char(m.keyboard.pop() & 0xFF);
        g_count = g_typed.size();
    }
    while (!g_looked) m.wait_until(m.now() + 20 * pc::kNanosPerMs);
    throw pc::ProgramExit{0};
}

class HostWindowTyping : public window_test::WindowSuite {
protected:
    // Runs the slow reader in the window until it has `wanted` characters,
    // with `drive` acting on the window from another thread; a key lost
    // leaves the reader waiting, and the window is closed after a while.
    // The window's title once the reader has its characters (and, when
    // `title` is given, once the title is that, or after a while).
    static std::string run(size_t wanted, const std::function<void(unsigned long)>& drive,
                           const std::string& want_title = "") {
        g_wanted = wanted;
        g_typed.clear();
        g_count = 0;
        g_looked = false;
        pc::MachineConfig c;
        c.sound_card = false;
        c.clock = std::make_unique<pc::RealTimeClock>();
        pc::Machine machine(std::move(c));
        std::atomic<bool> finished{false};
        std::string title;
        std::thread driver([&] {
            unsigned long id = display_->find_window(kTitle);
            EXPECT_NE(id, 0u) << "no window";
            if (!id) return;
            drive(id);
            for (int i = 0; i < 400 && !g_looked; ++i) {
                title = display_->window_name(id);
                g_looked = g_count >= wanted && (want_title.empty() || title == want_title);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            g_looked = true;
            for (int i = 0; i < 100 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!finished.load()) display_->close_window(id);
        });
        host::WindowSettings settings;
        settings.scale = 1;
        EXPECT_EQ(host::run_window(machine, settings, slow_reader), 0);
        finished = true;
        driver.join();
        // The next run must not find this window while the X server still
        // shows it.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            display_->run(std::string("xdotool search --onlyvisible --name '") + kTitle + "' 2>/dev/null", &status);
            if (status != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return title;
    }

};


TEST_F(HostWindowTyping, KeysTypedFasterThanTheProgramTakesThemAllArriveInOrder) {
    const std::string text = "cq cq de dl1abc the quick brown fox 73 de ab1cd k";
    run(text.size(), [&](unsigned long id) {
        int status = -1;
        display_->run("xdotool windowfocus --sync " + std::to_string(id) + " type --delay 20 '" + text + "' 2>&1",
                      &status);
        EXPECT_EQ(status, 0);
    });
    EXPECT_EQ(g_typed, text);
}

// The text goes onto the clipboard (or the primary selection) from this
// process, on the same X server, before the window opens.
struct PasteCase {
    const char* name;
    const char* text;
    bool middle_button;  // else Shift+Insert
    const char* typed;   // what the program gets
    const char* note;    // the title's end, "" for none
};

const std::string k100 = std::string(60, 'a') + std::string(40, 'b');
const std::string k78 = std::string(60, 'a') + std::string(18, 'b');

const PasteCase kPastes[] = {
    {"Shift+Insert", "cq de dl1abc\n", false, "cq de dl1abc", ""},
    {"printable only", "73\tde\xC3\xA4 ab1cd\r\n", false, "73de ab1cd", ""},
    {"the middle button", "599 tu", true, "599 tu", ""},
    {"cut to the line", k100.c_str(), false, k78.c_str(), " - pasted 78 of 100 characters, the line's limit"},
};

TEST_F(HostWindowTyping, APasteTypesThePrintableCharactersUpToTheLinesLimit) {
    for (const PasteCase& p : kPastes) {
        host::Display display;
        ASSERT_EQ(p.middle_button ? SDL_SetPrimarySelectionText(p.text) : SDL_SetClipboardText(p.text), 0)
            << SDL_GetError();
        const std::string want_title = std::string(kTitle) + " - text" + p.note;
        const std::string title = run(std::string(p.typed).size(), [&](unsigned long id) {
            const std::string window = std::to_string(id);
            // The pointer moved onto the PC's screen, so that the window
            // has it even where the previous window left it at that spot;
            // each move waited for, so that the click does not reach the
            // window before it knows where the pointer is.
            const std::string action =
                p.middle_button ? "mousemove --sync --window " + window + " 100 100 sleep 0.3 mousemove_relative --sync 1 1 sleep 0.3 click 2"
                                : "key shift+Insert";
            int status = -1;
            display_->run("xdotool windowfocus --sync " + window + " " + action + " 2>&1", &status);
            EXPECT_EQ(status, 0) << p.name;
        }, want_title);
        EXPECT_EQ(g_typed, p.typed) << p.name;
        EXPECT_EQ(title, want_title) << p.name;
    }
}

}  // namespace
