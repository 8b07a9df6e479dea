// The window host: the PC's monitor, keyboard and speaker in one SDL window,
// with the station strip below the PC's screen.
//
// Threads: SDL's video and events live on the thread that calls run_window;
// the program runs on a thread of its own and is the only one to touch the
// chips. The two meet in what the machine publishes, the keyboard's locked
// queue, the clock's wake-up and the power-off request. Other threads wake
// the window through WindowWake.
//
// Drawing: the window looks at the published screen at most once per
// display frame, draws the dots that changed into its own surface, enlarged
// by a whole factor, and hands only those to the display. A screen that
// does not change costs nothing but the wait for events.
#include "host/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/window/keymap.h"
#include "host/window/screen_view.h"
#include "host/headless/screenshot.h"
#include "host/audio/speaker_audio.h"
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
// The reasons that wait for the next display frame.
constexpr uint32_t kFrameReasons = WindowWake::kScreen | WindowWake::kStrip;

std::string window_title(pc::Vga::Mode mode, const std::string& suffix) {
    return std::string(kTerminalName) + (mode == pc::Vga::Mode::graphics640x480 ? " - graphics 640x480" : " - text") +
           (suffix.empty() ? "" : " - " + suffix);
}

// The largest whole factor at which the window fits the desktop's usable
// area.
int default_scale(int display, const std::vector<StripPart*>& strip) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return 1;
    return lay_out(usable.w, usable.h, strip).factor;
}

// A name for a screenshot (or, with `kind`, "-tape", another picture) in
// the current directory that is not taken yet.
std::string screenshot_name(const std::string& kind = "") {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string("zavuziza-") + stamp;
    std::string name = base + kind + ".png";
    for (int n = 2; std::filesystem::exists(name); ++n) name = base + "-" + std::to_string(n) + kind + ".png";
    return name;
}

// The program's own thread; `ended` is called on it when the program ends.
class ProgramThread {
public:
    ProgramThread(void (*program)(), std::function<void()> ended) {
        thread_ = std::thread([this, program, ended = std::move(ended)] {
            try {
                program();
                status_ = 0;
            } catch (const pc::ProgramExit& e) {
                status_ = e.status;
            } catch (const pc::PowerOff& e) {
                power_off_ = e;
            } catch (...) {
                error_ = std::current_exception();
            }
            done_.store(true, std::memory_order_release);
            ended();
        });
    }
    ~ProgramThread() { join(); }

    bool done() const { return done_.load(std::memory_order_acquire); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // After join: the exit status, or the exception that ended the program
    // thrown again. A power-off from the window's own close button is the
    // operator's: its status is the status; any other (the PC's time is
    // up) goes on to power-on, as in a headless run.
    int result(bool closed_here) {
        if (error_) std::rethrow_exception(error_);
        if (power_off_) {
            if (closed_here) return power_off_->status;
            throw *power_off_;
        }
        return status_;
    }

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    int status_ = 0;
    std::exception_ptr error_;
    std::optional<pc::PowerOff> power_off_;
};

// The window's surface and what it shows there: the PC's screen, and each
// part of the strip from a canvas of its own.
class Canvas {
public:
    Canvas(SDL_Window* window, ScreenView& screen, const std::vector<StripPart*>& strip)
        : window_(window), screen_(screen), strip_(strip) {}
    ~Canvas() {
        for (SDL_Surface* s : part_surfaces_) SDL_FreeSurface(s);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Everything must be drawn again (the window was exposed or resized).
    void invalidate() { whole_ = true; }

    bool needs_draw(Uint64 now_ms) const {
        if (whole_ || screen_.needs_draw(now_ms)) return true;
        return std::any_of(strip_.begin(), strip_.end(), [](const StripPart* p) { return p->wants_redraw(); });
    }

    // Draws what changed and hands it to the display.
    void draw(Uint64 now_ms) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) {
            // The display lost the surface (a resize in flight): the next
            // expose draws everything.
            whole_ = true;
            return;
        }
        if (surface->w != surface_w_ || surface->h != surface_h_) {
            surface_w_ = surface->w;
            surface_h_ = surface->h;
            layout_ = lay_out(surface_w_, surface_h_, strip_);
            make_part_surfaces();
            whole_ = true;
        }
        drawn_.clear();
        if (whole_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        screen_.draw(surface, layout_.screen, whole_, now_ms, drawn_);
        for (size_t i = 0; i < strip_.size(); ++i) {
            SDL_Surface* own = part_surfaces_[i];
            if (!own || !(whole_ || strip_[i]->wants_redraw())) continue;
            const StripArea area = strip_[i]->draw(StripCanvas{static_cast<uint32_t*>(own->pixels), own->w, own->h,
                                                               own->pitch / int(sizeof(uint32_t))});
            SDL_Rect from = whole_ ? SDL_Rect{0, 0, own->w, own->h} : SDL_Rect{area.x, area.y, area.width, area.height};
            SDL_Rect to{layout_.parts[i].x + from.x, layout_.parts[i].y + from.y, from.w, from.h};
            SDL_BlitSurface(own, &from, surface, &to);
            drawn_.push_back(to);
        }
        if (whole_) {
            SDL_UpdateWindowSurface(window_);
        } else {
            std::erase_if(drawn_, [](const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; });
            if (!drawn_.empty()) SDL_UpdateWindowSurfaceRects(window_, drawn_.data(), int(drawn_.size()));
        }
        whole_ = false;
    }

    // The strip part under the window's dot x, y, with x, y made its own.
    // Nothing before the first draw has laid the window out.
    StripPart* part_at(int& x, int& y) const {
        for (size_t i = 0; i < std::min(strip_.size(), layout_.parts.size()); ++i) {
            const SDL_Rect& r = layout_.parts[i];
            const SDL_Point p{x, y};
            if (!SDL_PointInRect(&p, &r)) continue;
            x -= r.x;
            y -= r.y;
            return strip_[i];
        }
        return nullptr;
    }

private:
    // Each part draws into a canvas of its own, as large as its rectangle:
    // 0x00RRGGBB whatever the window's surface holds.
    void make_part_surfaces() {
        for (SDL_Surface* s : part_surfaces_) SDL_FreeSurface(s);
        part_surfaces_.assign(strip_.size(), nullptr);
        for (size_t i = 0; i < strip_.size(); ++i) {
            const SDL_Rect& r = layout_.parts[i];
            if (r.w <= 0 || r.h <= 0) continue;
            part_surfaces_[i] = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_RGB888);
            if (part_surfaces_[i]) SDL_SetSurfaceBlendMode(part_surfaces_[i], SDL_BLENDMODE_NONE);
        }
    }

    SDL_Window* window_;
    ScreenView& screen_;
    const std::vector<StripPart*>& strip_;
    WindowLayout layout_;
    std::vector<SDL_Surface*> part_surfaces_;
    std::vector<SDL_Rect> drawn_;
    int surface_w_ = 0, surface_h_ = 0;
    bool whole_ = true;
};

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

int run_window(pc::Machine& machine, const HostOptions& options, void (*program)(), const WindowStation& station) {
    Display display;  // the caller's, if it holds one already
    const std::vector<StripPart*>& strip = station.strip;

    const int scale = options.scale > 0 ? options.scale : default_scale(0, strip);
    const SDL_Point size = content_size(scale, strip);
    std::string title_suffix = station.title ? station.title->get() : "";
    pc::Vga::Mode title_mode = machine.vga.mode();
    Uint32 flags = SDL_WINDOW_SHOWN | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_Window* window = SDL_CreateWindow(window_title(title_mode, title_suffix).c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, size.x, size.y, flags);
    if (!window) throw HostError(std::string("the window cannot be opened (") + SDL_GetError() + ")");
    struct CloseWindow {
        SDL_Window* w;
        ~CloseWindow() { SDL_DestroyWindow(w); }
    } close_window{window};

    WindowWake wake(window);

    SDL_DisplayMode display_mode{};
    int refresh_hz = 60;
    if (SDL_GetWindowDisplayMode(window, &display_mode) == 0 && display_mode.refresh_rate > 0)
        refresh_hz = display_mode.refresh_rate;
    const Uint64 frame_ms = std::max<Uint64>(1, 1000 / refresh_hz);
    // The machine publishes its screen at most once a display frame of its
    // own time, so a publication is looked at when it comes; looks are kept
    // half a frame apart, which bounds the pictures when the PC's time
    // catches up at twice the wall's pace, or when the strip wants drawing
    // between publications. Holding a publication back to a whole frame
    // after the last look would cost a second wake-up for each one.
    const Uint64 look_gap_ms = std::max<Uint64>(1, frame_ms / 2);

    // A switched speaker wakes the window's thread, which opens the device.
    SpeakerAudio speaker([&wake] { wake.raise(WindowWake::kSpeaker); });
    bool speaker_error_told = false;

    pc::Publication& publication = machine.publication();
    ScreenView screen(publication);
    Canvas canvas(window, screen, strip);
    KeyTranslator keys;

    // Every wake-up is connected before the program starts and cut after it
    // ended, so that none reaches a window that is gone.
    publication.on_screen = [&wake] { wake.raise(WindowWake::kScreen); };
    publication.want_screen(true);
    publication.on_speaker = [&speaker](const pc::SpeakerState& s) { speaker.set(s.on, s.frequency_hz); };
    for (StripPart* part : strip) part->connect([&wake] { wake.raise(WindowWake::kStrip); });
    if (station.title) {
        station.title->connect([&wake] { wake.raise(WindowWake::kTitle); });
        // A suffix set between the window's first title and the connection
        // would otherwise wait for the next change.
        wake.raise(WindowWake::kTitle);
    }
    struct Disconnect {
        pc::Machine& m;
        const WindowStation& station;
        ~Disconnect() {
            m.publication().want_screen(false);
            m.publication().on_screen = nullptr;
            m.publication().on_speaker = nullptr;
            for (StripPart* part : station.strip) part->connect(nullptr);
            if (station.title) station.title->connect(nullptr);
        }
    } disconnect{machine, station};

    SDL_StartTextInput();
    ProgramThread run(program, [&wake] { wake.raise(WindowWake::kProgramEnded); });
    bool closing = false;

    const std::function<void(const SDL_Event&)> handle = [&](const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            if (!closing) {
                closing = true;
                // The program stops at its next checkpoint; the call sign
                // file is always replaced whole, so nothing is half written.
                machine.request_power_off(kClosedStatus, "the window was closed");
            }
            return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED)
                canvas.invalidate();
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL: {
            int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.type == SDL_MOUSEWHEEL ? e.wheel.mouseX : e.button.x;
            int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.type == SDL_MOUSEWHEEL ? e.wheel.mouseY : e.button.y;
            if (StripPart* part = canvas.part_at(x, y)) part->mouse(e, x, y);
            return;
        }
        case SDL_KEYDOWN: {
            SDL_Scancode sc = e.key.keysym.scancode;
            bool bare = !(e.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT));
            const bool shift = e.key.keysym.mod & KMOD_SHIFT;
            if (sc == SDL_SCANCODE_PRINTSCREEN && shift && station.save_tape) {
                if (!e.key.repeat) {
                    std::string name = screenshot_name("-tape");
                    try {
                        station.save_tape(name);
                        std::cerr << "zavuziza: tape saved as " << name << "\n";
                    } catch (const std::exception& error) {
                        std::cerr << "zavuziza: the tape is not saved: " << error.what() << "\n";
                    }
                }
                return;
            }
            if (sc == SDL_SCANCODE_PRINTSCREEN || (sc == SDL_SCANCODE_F12 && bare)) {
                if (!e.key.repeat) {
                    std::string name = screenshot_name();
                    try {
                        // The screen as the window has it, without the cursor.
                        save_png(screen.picture().rgb, name);
                        std::cerr << "zavuziza: screenshot saved as " << name << "\n";
                    } catch (const HostError& error) {
                        std::cerr << "zavuziza: " << error.what() << "\n";
                    }
                }
                return;
            }
            break;
        }
        case SDL_TEXTINPUT:
            break;
        default:
            return;
        }
        if (closing) return;
        for (uint16_t code : keys.translate(e)) machine.post_key(code);
    };

    Uint64 last_look = 0;
    while (!run.done()) {
        Uint64 now = SDL_GetTicks64();
        // Sleep until an event, the next blink, the speaker's next step, or
        // the next display frame when something new waits for one.
        Uint64 until = now + kLongestWaitMs;
        if (Uint64 blink = screen.next_blink_ms(now)) until = std::min(until, blink);
        if (Uint64 due = speaker.service(now)) until = std::min(until, due);
        if (!speaker.error().empty() && !speaker_error_told) {
            std::cerr << "zavuziza: the speaker is silent: " << speaker.error() << "\n";
            speaker_error_told = true;
        }
        if ((wake.pending() & kFrameReasons) || canvas.needs_draw(now))
            until = std::min(until, std::max(now, last_look + look_gap_ms));
        wake.wait(int(until - now), handle);

        now = SDL_GetTicks64();
        // At most one look, and one picture, per half frame; until then
        // new screens raise no further wake-ups.
        const bool frame = now >= last_look + look_gap_ms;
        const uint32_t reasons = wake.take(frame ? 0 : kFrameReasons);
        if (reasons & WindowWake::kTitle) title_suffix = station.title->get();
        bool new_mode = false;
        if (frame) {
            bool looked = false;
            if ((reasons & kFrameReasons) && screen.take(now)) {
                looked = true;
                new_mode = screen.picture().mode != title_mode;
            }
            if (canvas.needs_draw(now)) {
                canvas.draw(now);
                looked = true;
            }
            if (looked) last_look = now;
        }
        if (new_mode || (reasons & WindowWake::kTitle)) {
            title_mode = screen.picture().mode;
            SDL_SetWindowTitle(window, window_title(title_mode, title_suffix).c_str());
        }
    }
    SDL_StopTextInput();
    run.join();
    return run.result(closing);
}

}  // namespace host
