// The window host: the PC's monitor, keyboard and speaker in one SDL window,
// with the station strip below the PC's screen.
//
// Threads: SDL's video and events live on the thread that calls run_window;
// the program runs on a thread of its own and is the only one to touch the
// chips. The two meet in what the machine publishes, the window's locked
// queue of keys (KeyQueue), the clock's wake-up and the power-off request.
// Other threads wake the window through WindowWake.
//
// Drawing: the window looks at the published screen and the strip at most
// 16 times a second (once per display frame just after input), draws the
// dots that changed into its own surface, enlarged by a whole factor, and
// hands only those to the display, all in one picture. A screen that
// does not change costs nothing but the wait for events.
#include "host/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "host/audio/speaker_audio.h"
#include "host/host_error.h"
#include "host/keys/key_queue.h"
#include "host/window/keymap.h"
#include "host/keys/paste.h"
#include "host/window/program_thread.h"
#include "host/window/screen_view.h"
#include "host/window/screenshot_keys.h"
#include "host/window/window_canvas.h"
#include "host/window/window_layout.h"
#include "host/window/window_wake.h"

namespace host {

namespace {

constexpr const char* kTerminalName = "Z A V U Z I Z A";
// The status a closed window gives: the operator switched the PC off.
constexpr int kClosedStatus = 0;
// The longest wait for events; every wake-up ends the wait, this only
// bounds what a lost one would cost.
constexpr Uint64 kLongestWaitMs = 1000;
// The reasons that wait for the next picture.
constexpr uint32_t kFrameReasons = WindowWake::kFrameReasons;
// The shortest time between two pictures while the operator is not typing
// or clicking: 16 a second, the waterfall's own pace (it brings 16 pairs of
// lines a second), and enough for the receive screen, which paints some 245
// half dots a second and so shows at most 62 ms late. Every picture costs a
// round trip to the display, so the screen, the waterfall and the tape share
// one instead of each having its own; at 20 a second the window's thread
// spent a tenth more of its time and the X server a sixth more
// (scripts/bench-window-cpu, paired runs under Xvfb).
constexpr Uint64 kContentGapMs = 62;
// For this long after a key or a click, pictures come at the display's own
// pace, so that what was typed shows at once.
constexpr Uint64 kAfterInputMs = 500;

std::string window_title(pc::Vga::Mode mode, const std::string& suffix, const std::string& note) {
    return std::string(kTerminalName) + (mode == pc::Vga::Mode::graphics640x480 ? " - graphics 640x480" : " - text") +
           (suffix.empty() ? "" : " - " + suffix) + (note.empty() ? "" : " - " + note);
}

// What the middle mouse button pastes: the primary selection where SDL
// offers one, else the clipboard. SDL's copy, freed by the caller.
char* primary_selection_text() {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    if (SDL_HasPrimarySelectionText()) return SDL_GetPrimarySelectionText();
#endif
    return SDL_GetClipboardText();
}

// The factor the window opens at: the one asked for, or the largest whole
// one at which the window fits the desktop's usable area. One asked for that
// does not fit is refused: the window would open with its top, the title
// bar and the strip off the desktop, out of the operator's reach, and a
// strip squeezed to fit would no longer show the tape at the size asked
// for. The default scale never asks more than fits; scale 1 is always
// taken (a desktop smaller than that shows the top left part).
int window_scale(int display, int asked, const std::vector<StripPart*>& strip) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return std::max(asked, 1);
    const int fits = lay_out(usable.w, usable.h, strip).factor;
    if (asked <= 0) return fits;
    if (asked > fits) {
        const SDL_Point size = content_size(asked, strip);
        throw HostError("--scale " + std::to_string(asked) + " makes a window of " + std::to_string(size.x) + "x" +
                        std::to_string(size.y) + ", larger than the desktop's " + std::to_string(usable.w) + "x" +
                        std::to_string(usable.h) + ": the largest scale that fits is " + std::to_string(fits));
    }
    return asked;
}

// The SDL window, closed when this goes.
class OpenWindow {
public:
    OpenWindow(const WindowSettings& settings, const std::vector<StripPart*>& strip, const std::string& title) {
        // Full screen, the window takes the desktop whatever the scale.
        const int scale = settings.fullscreen && settings.scale > 0 ? settings.scale
                                                                     : window_scale(0, settings.scale, strip);
        const SDL_Point size = content_size(scale, strip);
        Uint32 flags = SDL_WINDOW_SHOWN | (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y,
                                   flags);
        if (!window_) throw HostError(std::string("the window cannot be opened (") + SDL_GetError() + ")");
    }
    ~OpenWindow() { SDL_DestroyWindow(window_); }
    OpenWindow(const OpenWindow&) = delete;
    OpenWindow& operator=(const OpenWindow&) = delete;
    SDL_Window* get() const { return window_; }

private:
    SDL_Window* window_;
};

// A display frame of the window's display, in SDL ticks.
Uint64 frame_ms(SDL_Window* window) {
    SDL_DisplayMode display_mode{};
    int refresh_hz = 60;
    if (SDL_GetWindowDisplayMode(window, &display_mode) == 0 && display_mode.refresh_rate > 0)
        refresh_hz = display_mode.refresh_rate;
    return std::max<Uint64>(1, 1000 / refresh_hz);
}

// One run of the program in the window: what the window's thread keeps
// while the program runs, and the steps of its loop.
class WindowRun {
public:
    WindowRun(pc::Machine& machine, const WindowSettings& settings, const WindowStation& station);
    ~WindowRun() { disconnect(); }
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // Runs the program on its own thread until it ends; its exit status.
    int run(void (*program)());

private:
    // Every wake-up is connected before the program starts and cut after it
    // ended, so that none reaches a window that is gone.
    void connect();
    void disconnect();
    // When the wait for events ends at the latest: an event, the next
    // blink, the speaker's next step, or the next display frame when
    // something new waits for one.
    Uint64 wait_until_ms(Uint64 now);
    // After a wait: the title, and at most one look, and one picture, per
    // look_gap.
    void look(Uint64 now);
    // The time from one look to the next: half a display frame just after
    // the operator's input, else kContentGapMs.
    Uint64 look_gap(Uint64 now) const;
    void handle(const SDL_Event& e);
    // The window's own keys (PrintScreen, F12, Shift+Insert): true when
    // `key` was one.
    bool handle_own_key(const SDL_KeyboardEvent& key);
    // Types the text (SDL's copy, freed here) into the PC; a paste cut
    // short says so in the title.
    void paste(char* text);
    void set_note(const std::string& note);

    pc::Machine& machine_;
    const WindowStation& station_;
    ScreenView screen_;
    std::string title_suffix_;
    // The PC's power-on text screen, until a picture comes.
    pc::Vga::Mode title_mode_ = screen_.picture().mode;
    OpenWindow window_;
    WindowWake wake_;
    // Half a display frame: the gap between looks just after input, which
    // bounds the pictures when the PC's time catches up at twice the wall's
    // pace. Otherwise looks are kContentGapMs apart, and what comes between
    // waits for the next one without waking the window (WindowWake::pace).
    const Uint64 look_gap_ms_;
    // A switched speaker wakes the window's thread, which opens the device.
    SpeakerAudio speaker_;
    bool speaker_error_told_ = false;
    WindowCanvas canvas_;
    KeyTranslator keys_;
    KeyQueue key_queue_;
    // The window's own word in the title (a paste cut short), until the
    // next key.
    std::string note_;
    Uint64 last_look_ = 0;
    // When the last key or mouse button or wheel came, in SDL ticks.
    Uint64 last_input_ = 0;
    bool closing_ = false;
};

WindowRun::WindowRun(pc::Machine& machine, const WindowSettings& settings, const WindowStation& station)
    : machine_(machine),
      station_(station),
      screen_(machine.publication()),
      title_suffix_(station.title ? station.title->get() : ""),
      window_(settings, station.strip, window_title(title_mode_, title_suffix_, "")),
      wake_(window_.get()),
      look_gap_ms_(std::max<Uint64>(1, frame_ms(window_.get()) / 2)),
      speaker_([this] { wake_.raise(WindowWake::kSpeaker); }),
      canvas_(window_.get(), screen_, station.strip) {
    connect();
}

void WindowRun::connect() {
    machine_.add_hook(&key_queue_);
    pc::Publication& publication = machine_.publication();
    publication.on_screen = [this] { wake_.raise(WindowWake::kScreen); };
    publication.want_screen(true);
    publication.on_speaker = [this](const pc::SpeakerState& s) { speaker_.set(s.on, s.frequency_hz); };
    for (StripPart* part : station_.strip) part->connect([this] { wake_.raise(WindowWake::kStrip); });
    if (station_.title) {
        station_.title->connect([this] { wake_.raise(WindowWake::kTitle); });
        // A suffix set between the window's first title and the connection
        // would otherwise wait for the next change.
        wake_.raise(WindowWake::kTitle);
    }
}

void WindowRun::disconnect() {
    pc::Publication& publication = machine_.publication();
    publication.want_screen(false);
    publication.on_screen = nullptr;
    publication.on_speaker = nullptr;
    machine_.remove_hook(&key_queue_);
    for (StripPart* part : station_.strip) part->connect(nullptr);
    if (station_.title) station_.title->connect(nullptr);
}

int WindowRun::run(void (*program)()) {
    SDL_StartTextInput();
    ProgramThread thread(program, [this] { wake_.raise(WindowWake::kProgramEnded); });
    const std::function<void(const SDL_Event&)> handle = [this](const SDL_Event& e) { this->handle(e); };
    while (!thread.done()) {
        const Uint64 now = SDL_GetTicks64();
        wake_.wait(int(wait_until_ms(now) - now), handle);
        look(SDL_GetTicks64());
    }
    SDL_StopTextInput();
    thread.join();
    return thread.result(closing_);
}

Uint64 WindowRun::wait_until_ms(Uint64 now) {
    Uint64 until = now + kLongestWaitMs;
    if (Uint64 blink = screen_.next_blink_ms(now)) until = std::min(until, blink);
    if (Uint64 due = speaker_.service(now)) until = std::min(until, due);
    if (!speaker_.error().empty() && !speaker_error_told_) {
        std::cerr << "zavuziza: the speaker is silent: " << speaker_.error() << "\n";
        speaker_error_told_ = true;
    }
    if ((wake_.pending() & (kFrameReasons | WindowWake::kPaced)) || canvas_.needs_draw(now))
        until = std::min(until, std::max(now, last_look_ + look_gap(now)));
    return until;
}

Uint64 WindowRun::look_gap(Uint64 now) const {
    const bool typing = last_input_ != 0 && now < last_input_ + kAfterInputMs;
    return typing ? look_gap_ms_ : std::max(look_gap_ms_, kContentGapMs);
}

void WindowRun::look(Uint64 now) {
    // Until the next picture's time new screens raise no further wake-ups.
    const bool frame = now >= last_look_ + look_gap(now);
    const uint32_t reasons = wake_.take(frame ? 0 : kFrameReasons | WindowWake::kPaced);
    if ((reasons & WindowWake::kTitle) && station_.title) title_suffix_ = station_.title->get();
    bool new_mode = false;
    if (frame) {
        bool looked = false;
        if ((reasons & kFrameReasons) && screen_.take(now)) {
            looked = true;
            new_mode = screen_.picture().mode != title_mode_;
        }
        if (canvas_.needs_draw(now)) {
            canvas_.draw(now);
            looked = true;
        }
        if (looked) {
            last_look_ = now;
            // What comes before the next picture's time waits for it
            // without a wake-up of its own.
            wake_.pace();
        }
    }
    if (new_mode || (reasons & WindowWake::kTitle)) {
        title_mode_ = screen_.picture().mode;
        SDL_SetWindowTitle(window_.get(), window_title(title_mode_, title_suffix_, note_).c_str());
    }
}

void WindowRun::handle(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEWHEEL)
        last_input_ = std::max<Uint64>(1, SDL_GetTicks64());
    switch (e.type) {
    case SDL_QUIT:
        if (!closing_) {
            closing_ = true;
            // The program stops at its next checkpoint; the call sign
            // file is always replaced whole, so nothing is half written.
            machine_.request_power_off(kClosedStatus, "the window was closed");
        }
        return;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
            canvas_.invalidate();
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL: {
        int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.type == SDL_MOUSEWHEEL ? e.wheel.mouseX : e.button.x;
        int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.type == SDL_MOUSEWHEEL ? e.wheel.mouseY : e.button.y;
        if (StripPart* part = canvas_.part_at(x, y))
            part->mouse(e, x, y);
        else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_MIDDLE)
            paste(primary_selection_text());
        return;
    }
    case SDL_KEYDOWN:
        if (handle_own_key(e.key)) return;
        set_note("");
        break;
    case SDL_TEXTINPUT:
        break;
    default:
        return;
    }
    if (closing_) return;
    key_queue_.post(machine_, keys_.translate(e));
}

void WindowRun::paste(char* text) {
    const Paste pasted = paste_of(text);
    SDL_free(text);
    if (closing_) return;
    key_queue_.post(machine_, pasted.codes);
    set_note(paste_note(pasted));
}

void WindowRun::set_note(const std::string& note) {
    if (note == note_) return;
    note_ = note;
    wake_.raise(WindowWake::kTitle);
}

bool WindowRun::handle_own_key(const SDL_KeyboardEvent& key) {
    const SDL_Scancode sc = key.keysym.scancode;
    const bool bare = !(key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT));
    const bool shift = key.keysym.mod & KMOD_SHIFT;
    if (sc == SDL_SCANCODE_PRINTSCREEN && shift && station_.save_tape) {
        if (!key.repeat) save_tape_picture(station_.save_tape);
        return true;
    }
    if (sc == SDL_SCANCODE_INSERT && shift && !(key.keysym.mod & (KMOD_CTRL | KMOD_ALT))) {
        paste(SDL_GetClipboardText());
        return true;
    }
    if (sc == SDL_SCANCODE_PRINTSCREEN || (sc == SDL_SCANCODE_F12 && bare)) {
        // The screen as the window has it, without the cursor.
        if (!key.repeat) save_screenshot(screen_.picture().rgb);
        return true;
    }
    return false;
}

}  // namespace

Display::Display() {
    // With neither an X nor a Wayland display the only screen left is
    // the console's own (KMS); asking the others would only print
    // their complaints.
    const bool desktop = SDL_getenv("DISPLAY") || SDL_getenv("WAYLAND_DISPLAY");
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (!desktop && !asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, "kmsdrm");
    int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (failed)
        throw HostError(std::string("no display to open the window on (") +
                        (desktop ? SDL_GetError() : "neither DISPLAY nor WAYLAND_DISPLAY is set") +
                        "); run with --headless");
    // SDL may fall back on a driver that draws into memory: a window
    // nobody sees. Only one asked for by name is taken.
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    if (invisible && !(asked && std::strcmp(asked, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw HostError("no display to open the window on (SDL offers only its " + std::string(driver) +
                        " driver); run with --headless");
    }
    // On X11 the window's surface goes to the display as it stands, row
    // bands only; the accelerated path would upload the whole window for
    // every change.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Display::~Display() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

int run_window(pc::Machine& machine, const WindowSettings& settings, void (*program)(), const WindowStation& station) {
    Display display;  // the caller's, if it holds one already
    WindowRun run(machine, settings, station);
    return run.run(program);
}

}  // namespace host
