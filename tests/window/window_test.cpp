// The window on a private X server: what it shows, what it is called, the
// keys it hands to the PC, the screenshot key and the close button. The
// program here is a small one of the test's own that works the PC's chips
// directly, so that every step is known.
#include "host/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/window/window_wake.h"
#include "x_display.h"

namespace {

using pc::Vga;
using window_test::XDisplay;

constexpr const char* kTitle = "Z A V U Z I Z A";

class HostWindow : public window_test::WindowSuite {
protected:
    // A PC on wall time without a card: the window's own part alone.
    static pc::MachineConfig config() {
        pc::MachineConfig c;
        c.sound_card = false;
        c.clock = std::make_unique<pc::RealTimeClock>();
        return c;
    }

    // Waits (a bounded time) until the window shows `expected` enlarged by
    // `factor`; returns how many dots differ at the last look.
    static size_t wait_for_picture(unsigned long id, const std::vector<uint32_t>& expected, int factor) {
        size_t differences = expected.size();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            int w = 0, h = 0;
            std::vector<uint32_t> shown = display_->capture(id, &w, &h);
            if (w != Vga::kWidth * factor || h != Vga::kHeight * factor) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            differences = window_test::count_differences(window_test::shrink(shown, w, h, factor), expected);
            if (differences == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return differences;
    }

};


// ---------------------------------------------------------------------------
// The keys: every key the terminal's program uses, with its modifiers,
// pressed on the X server, must reach the BIOS buffer as its code.

struct KeyCase {
    const char* xdotool;
    uint16_t code;
};

const KeyCase kKeys[] = {
    {"Escape", 0x011B}, {"space", 0x3920}, {"Return", 0x1C0D}, {"KP_Enter", 0x1C0D}, {"BackSpace", 0x0E08},
    {"Tab", 0x0F09}, {"shift+Tab", 0x0F00}, {"ctrl+Return", 0x1C0A}, {"ctrl+BackSpace", 0x0E7F},
    {"F1", 0x3B00}, {"F2", 0x3C00}, {"F3", 0x3D00}, {"F4", 0x3E00}, {"F5", 0x3F00}, {"F6", 0x4000},
    {"F7", 0x4100}, {"F8", 0x4200}, {"F9", 0x4300}, {"F10", 0x4400}, {"F11", 0x8500},
    {"shift+F1", 0x5400}, {"shift+F5", 0x5800}, {"ctrl+F3", 0x6000}, {"ctrl+F6", 0x6300}, {"alt+F7", 0x6E00},
    {"alt+F10", 0x7100}, {"shift+F12", 0x8800}, {"ctrl+F12", 0x8A00},
    {"Left", 0x4B00}, {"Right", 0x4D00}, {"Up", 0x4800}, {"Down", 0x5000}, {"Home", 0x4700}, {"End", 0x4F00},
    {"Prior", 0x4900}, {"Next", 0x5100}, {"Insert", 0x5200}, {"Delete", 0x5300}, {"shift+Left", 0x4B00},
    {"ctrl+Right", 0x7400}, {"KP_Home", 0x4700}, {"KP_Left", 0x4B00},
    {"a", 0x1E61}, {"shift+a", 0x1E41}, {"q", 0x1071}, {"z", 0x2C7A}, {"m", 0x326D}, {"shift+m", 0x324D},
    {"ctrl+c", 0x2E03}, {"ctrl+x", 0x2D18}, {"alt+x", 0x2D00}, {"alt+a", 0x1E00},
    {"1", 0x0231}, {"shift+1", 0x0221}, {"2", 0x0332}, {"shift+2", 0x0340}, {"9", 0x0A39}, {"0", 0x0B30},
    {"alt+1", 0x7800}, {"ctrl+2", 0x0300},
    {"minus", 0x0C2D}, {"shift+minus", 0x0C5F}, {"equal", 0x0D3D}, {"shift+equal", 0x0D2B},
    {"bracketleft", 0x1A5B}, {"bracketright", 0x1B5D}, {"backslash", 0x2B5C}, {"semicolon", 0x273B},
    {"shift+semicolon", 0x273A}, {"apostrophe", 0x2827}, {"grave", 0x2960}, {"comma", 0x332C},
    {"period", 0x342E}, {"slash", 0x352F}, {"shift+slash", 0x353F}, {"ctrl+bracketleft", 0x1A1B},
};

std::vector<uint16_t> g_keys_seen;
size_t g_keys_wanted = 0;

// Takes keys until it has all it waits for, then ends.
void key_recorder() {
    pc::Machine& m = pc::Machine::current();
    while (g_keys_seen.size() < g_keys_wanted) {
        m.idle();
        while (m.keyboard.has_key()) g_keys_seen.push_back(m.keyboard.pop());
    }
    throw pc::ProgramExit{0};
}

TEST_F(HostWindow, EveryKeyArrivesAsItsBiosCode) {
    pc::Machine machine(config());
    g_keys_seen.clear();
    g_keys_wanted = std::size(kKeys);
    std::vector<std::string> names;
    for (const KeyCase& k : kKeys) names.push_back(k.xdotool);

    std::atomic<bool> finished{false};
    std::thread driver([&] {
        unsigned long id = display_->find_window(kTitle);
        EXPECT_NE(id, 0u) << "no window";
        if (!id) return;
        EXPECT_TRUE(display_->press(id, names));
        // A key lost leaves the program waiting: close the window then.
        for (int i = 0; i < 200 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished.load()) display_->close_window(id);
    });
    host::WindowSettings settings;
    settings.scale = 1;
    int status = host::run_window(machine, settings, key_recorder);
    finished = true;
    driver.join();
    EXPECT_EQ(status, 0);
    ASSERT_EQ(g_keys_seen.size(), std::size(kKeys));
    for (size_t i = 0; i < std::size(kKeys); ++i)
        EXPECT_EQ(g_keys_seen[i], kKeys[i].code) << kKeys[i].xdotool << ": got " << std::hex << g_keys_seen[i];
}

// ---------------------------------------------------------------------------
// The wait: on the X server the window's thread waits for the display and
// for wakes from the other threads at once, and a wake ends the wait however
// long it was to be.

TEST_F(HostWindow, AWakeFromAnotherThreadEndsTheWaitOnTheDisplay) {
    using std::chrono::steady_clock;
    host::Display display;
    SDL_Window* window = SDL_CreateWindow("wake", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_NE(host::X11Wait::open(window), nullptr) << "the window is not on X11";
    {
        host::WindowWake wake(window);
        auto ignore = [](const SDL_Event&) {};
        wake.wait(0, ignore);
        for (int round = 0; round < 3; ++round) {
            std::thread other([&wake] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                for (int i = 0; i < 100; ++i) wake.raise(host::WindowWake::kScreen);
            });
            const auto start = steady_clock::now();
            // Events from the display may end a wait first; a lost wake
            // leaves the last one to run its whole 20 s.
            while (!(wake.pending() & host::WindowWake::kScreen) && steady_clock::now() - start < std::chrono::seconds(30))
                wake.wait(20000, ignore);
            EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10)) << "round " << round << ": the wake was lost";
            other.join();
            EXPECT_EQ(wake.take(), host::WindowWake::kScreen);
        }
    }
    SDL_DestroyWindow(window);
}

// ---------------------------------------------------------------------------
// The title: a suffix set from another thread (the rig's frequency) shows
// after the mode.

// Waits until the window is closed.
void idler() {
    pc::Machine& m = pc::Machine::current();
    for (;;) m.idle();
}

TEST_F(HostWindow, ATitleSuffixSetFromAnyThreadShowsAfterTheMode) {
    pc::Machine machine(config());
    host::TitleSuffix suffix;
    suffix.set("7.040.000 USB");
    std::thread driver([&] {
        unsigned long id = display_->find_window(kTitle);
        EXPECT_NE(id, 0u) << "no window";
        if (!id) return;
        auto title_becomes = [&](const std::string& want) {
            std::string name;
            for (int i = 0; i < 200 && (name = display_->window_name(id)) != want; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return name;
        };
        EXPECT_EQ(title_becomes(std::string(kTitle) + " - text - 7.040.000 USB"), std::string(kTitle) + " - text - 7.040.000 USB");
        suffix.set("14.063.000 USB");
        EXPECT_EQ(title_becomes(std::string(kTitle) + " - text - 14.063.000 USB"), std::string(kTitle) + " - text - 14.063.000 USB");
        suffix.set("");
        EXPECT_EQ(title_becomes(std::string(kTitle) + " - text"), std::string(kTitle) + " - text");
        EXPECT_TRUE(display_->close_window(id));
    });
    host::WindowSettings settings;
    settings.scale = 1;
    host::WindowStation station;
    station.title = &suffix;
    int status = host::run_window(machine, settings, idler, station);
    driver.join();
    EXPECT_EQ(status, 0);
    suffix.set("after the window");  // reaches no window that is gone
}

// ---------------------------------------------------------------------------
// The picture: stages of a screen, each shown after a key, compared dot for
// dot with the VGA's own rendering.

std::atomic<int> g_stage{0};

// Stage n of the picture, drawn on `vga` on top of the stages before it.
void draw_stage(Vga& vga, int stage) {
    switch (stage) {
    case 0:  // colour bars in every colour number
        vga.set_mode(Vga::Mode::graphics640x480);
        for (int y = 0; y < Vga::kHeight; ++y)
            for (int x = 0; x < Vga::kWidth; ++x) vga.set_pixel(x, y, uint8_t((x / 40 + y / 120) % 16));
        break;
    case 1:  // a few dots change: only their rows are drawn again
        for (int x = 100; x < 140; ++x) vga.set_pixel(x, 201, 15);
        vga.set_pixel(639, 479, 4);
        vga.set_pixel(0, 0, 14);
        break;
    case 2:  // a palette register and a colour register change every dot of those colours
        vga.set_palette(1, 0x3C);
        vga.set_dac(0x07, 63, 0, 63);
        break;
    case 3:  // the text screen, with its cursor
        vga.set_mode(Vga::Mode::text80x25);
        for (int c = 0; c < 26; ++c) vga.cell(c, 0) = {uint8_t('A' + c), uint8_t(0x1F)};
        for (int c = 0; c < 80; ++c) vga.cell(c, 24) = {uint8_t('0' + c % 10), uint8_t(c % 128)};
        vga.set_cursor(10, 12);
        break;
    }
}

constexpr int kLastStage = 3;

// Draws stage 0, then the next stage at each key; waits for the window to
// close after the last.
void stage_player() {
    pc::Machine& m = pc::Machine::current();
    draw_stage(m.vga, 0);
    for (;;) {
        m.idle();
        while (m.keyboard.has_key()) {
            m.keyboard.pop();
            if (g_stage < kLastStage) draw_stage(m.vga, ++g_stage);
        }
    }
}

TEST_F(HostWindow, ShowsEachScreenScaledNamesItsModeAndSwitchesOffWhenClosed) {
    pc::Machine machine(config());
    g_stage = 0;
    Vga expected_vga;
    std::vector<uint32_t> expected;
    std::vector<std::string> screenshots_before;
    for (const auto& e : std::filesystem::directory_iterator("."))
        screenshots_before.push_back(e.path().filename().string());

    std::thread driver([&] {
        unsigned long id = display_->find_window(kTitle);
        EXPECT_NE(id, 0u) << "no window";
        if (!id) return;
        // 1280x1024 fits 640x480 twice.
        constexpr int kFactor = 2;
        for (int stage = 0; stage <= kLastStage; ++stage) {
            draw_stage(expected_vga, stage);
            if (stage > 0) {
                EXPECT_TRUE(display_->press(id, {"x"}));
            }
            if (stage < kLastStage) {
                expected_vga.render(expected, false);
                EXPECT_EQ(wait_for_picture(id, expected, kFactor), 0u) << "stage " << stage;
                EXPECT_EQ(display_->window_name(id), std::string(kTitle) + " - graphics 640x480");
            } else {
                // The cursor blinks: the picture shows it, then not.
                std::vector<uint32_t> with_cursor;
                expected_vga.render(with_cursor, true);
                expected_vga.render(expected, false);
                EXPECT_EQ(wait_for_picture(id, with_cursor, kFactor), 0u) << "text screen with its cursor";
                EXPECT_EQ(wait_for_picture(id, expected, kFactor), 0u) << "text screen, cursor hidden";
                EXPECT_EQ(display_->window_name(id), std::string(kTitle) + " - text");
            }
            if (stage == 1) {
                // The screenshot key saves the picture as the PC shows it.
                EXPECT_TRUE(display_->press(id, {"Print"}));
                std::string saved;
                for (int i = 0; i < 100 && saved.empty(); ++i) {
                    for (const auto& e : std::filesystem::directory_iterator(".")) {
                        std::string n = e.path().filename().string();
                        if (n.rfind("zavuziza-", 0) == 0 && n.ends_with(".png") &&
                            std::find(screenshots_before.begin(), screenshots_before.end(), n) ==
                                screenshots_before.end())
                            saved = n;
                    }
                    if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                EXPECT_FALSE(saved.empty()) << "no screenshot";
                if (!saved.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it be written whole
                    int w = 0, h = 0;
                    EXPECT_EQ(window_test::count_differences(window_test::read_png(saved, &w, &h), expected), 0u);
                    EXPECT_EQ(w, Vga::kWidth);
                    std::filesystem::remove(saved);
                }
            }
        }
        EXPECT_TRUE(display_->close_window(id));
    });
    host::WindowSettings settings;  // the default scale
    int status = host::run_window(machine, settings, stage_player);
    driver.join();
    EXPECT_EQ(status, 0) << "a closed window switches the PC off with status 0";
    EXPECT_EQ(g_stage.load(), kLastStage);
}

}  // namespace
