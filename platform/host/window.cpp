// The window host: the PC's monitor, keyboard and speaker in one SDL window.
//
// Threads: SDL's video and events live on the thread that calls run_window;
// the program runs on a thread of its own and is the only one to touch the
// chips. The two meet in the screen hand-over (a copy of the VGA, taken at
// the program's checkpoints), the keyboard's locked queue, the clock's wake-up
// and the power-off request.
//
// Drawing: the window keeps the picture it shows and, for every new copy,
// draws only the rows that changed, scaled by a whole factor straight into
// the window's own surface, and hands only those rows to the display. A
// screen that does not change costs nothing but the wait for events.
#include "platform/host/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

#include "platform/host/keymap.h"
#include "platform/host/screen_handover.h"
#include "platform/host/screenshot.h"
#include "platform/host/speaker_audio.h"

namespace host {

namespace {

constexpr const char* kTerminalName = "Z A V U Z I Z A";
constexpr int kWidth = pc::Vga::kWidth, kHeight = pc::Vga::kHeight;
// The text cursor shows for half a second, then hides for half a second.
constexpr Uint64 kBlinkMs = 500;
// The status a closed window gives: the operator switched the PC off.
constexpr int kClosedStatus = 0;

using Clock = std::chrono::steady_clock;

std::string window_title(pc::Vga::Mode mode) {
    return std::string(kTerminalName) +
           (mode == pc::Vga::Mode::graphics640x480 ? " - graphics 640x480" : " - text");
}

// The largest whole factor at which 640x480 fits the desktop's usable area.
int default_scale(int display) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return 1;
    return std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));
}

// A name for a screenshot in the current directory that is not taken yet.
std::string screenshot_name() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string("zavuziza-") + stamp;
    std::string name = base + ".png";
    for (int n = 2; std::filesystem::exists(name); ++n) name = base + "-" + std::to_string(n) + ".png";
    return name;
}

// The first and the last place where two rows of `n` bytes differ, eight
// bytes at a time; `n` when they are the same, and -1 for the last.
int first_difference(const uint8_t* a, const uint8_t* b, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

int last_difference(const uint8_t* a, const uint8_t* b, int n) {
    int i = n;
    for (; i >= 8; i -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i - 8, 8);
        std::memcpy(&y, b + i - 8, 8);
        if (x != y) break;
    }
    while (i > 0 && a[i - 1] == b[i - 1]) --i;
    return i - 1;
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

// What the window shows, and how it gets onto the display.
class Picture {
public:
    Picture(SDL_Window* window, ScreenHandover& handover) : window_(window), handover_(handover) {
        shown_rgb_.assign(kWidth * kHeight, 0);
        shown_index_.assign(kWidth * kHeight, 0);
        line_rgb_.assign(kWidth, 0);
        dirty_left_.assign(kHeight, kWidth);
        dirty_right_.assign(kHeight, 0);
        changed_.assign(kHeight, false);
    }

    // Takes the newest hand-over, if there is one, and works out which dots
    // change. True when there is something to draw.
    bool update(Uint64 now_ms) {
        std::fill(changed_.begin(), changed_.end(), false);
        bool fresh = handover_.take(frame_, reader_, &changed_);
        bool text = frame_.mode() == pc::Vga::Mode::text80x25;
        if (fresh && text &&
            (frame_.cursor_column() != cursor_column_ || frame_.cursor_row() != cursor_row_)) {
            // A moved cursor shows at once, as the PC's does while one types.
            cursor_column_ = frame_.cursor_column();
            cursor_row_ = frame_.cursor_row();
            blink_start_ms_ = now_ms;
        }
        bool cursor_on = text && ((now_ms - blink_start_ms_) / kBlinkMs) % 2 == 0;
        if (!fresh && cursor_on == cursor_on_) return pending();
        cursor_on_ = cursor_on;
        if (fresh && frame_.mode() != shown_mode_) {
            shown_mode_ = frame_.mode();
            SDL_SetWindowTitle(window_, window_title(shown_mode_).c_str());
        }
        std::array<uint32_t, 16> colours;
        for (int c = 0; c < 16; ++c) {
            pc::Vga::Rgb6 v = frame_.colour_of(uint8_t(c));
            colours[c] = uint32_t(pc::Vga::to_8bit(v[0])) << 16 | uint32_t(pc::Vga::to_8bit(v[1])) << 8 |
                         pc::Vga::to_8bit(v[2]);
        }
        if (!text && shown_graphics_ && colours == shown_colours_) {
            // Only the rows of dots that the hand-over brought, and of
            // those only the stretch whose colour numbers changed: a row is
            // marked when the program writes to it, even the same dots.
            for (int y = 0; y < kHeight; ++y) {
                if (!changed_[y]) continue;
                const uint8_t* row = std::as_const(frame_).pixel_row(y);
                uint8_t* shown = &shown_index_[y * kWidth];
                int left = first_difference(row, shown, kWidth);
                if (left == kWidth) continue;
                int right = last_difference(row, shown, kWidth) + 1;
                std::memcpy(shown + left, row + left, right - left);
                for (int x = left; x < right; ++x) line_rgb_[x] = colours[row[x]];
                take_span(y, left, right, line_rgb_.data());
            }
        } else {
            frame_.render(rendered_, cursor_on_);
            for (int y = 0; y < kHeight; ++y) take_span(y, 0, kWidth, &rendered_[y * kWidth]);
            shown_graphics_ = !text;
            shown_colours_ = colours;
            if (shown_graphics_)
                for (int y = 0; y < kHeight; ++y)
                    std::memcpy(&shown_index_[y * kWidth], std::as_const(frame_).pixel_row(y), kWidth);
        }
        return pending();
    }

    // When the cursor next blinks, in SDL ticks; 0 when it does not blink.
    Uint64 next_blink_ms(Uint64 now_ms) const {
        if (frame_.mode() != pc::Vga::Mode::text80x25) return 0;
        return now_ms + kBlinkMs - (now_ms - blink_start_ms_) % kBlinkMs;
    }

    // The whole window must be drawn again (it was exposed or resized).
    void invalidate() { all_dirty_ = true; }

    bool pending() const { return any_dirty_ || all_dirty_; }
    // The last hand-over taken.
    uint64_t serial() const { return reader_.serial; }

    // Draws what changed onto the window's surface and shows it.
    void present() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) {
            // The display lost the surface (a resize in flight): the next
            // expose draws everything.
            all_dirty_ = true;
            return;
        }
        if (surface->w != surface_w_ || surface->h != surface_h_) {
            surface_w_ = surface->w;
            surface_h_ = surface->h;
            // Letterboxed at the largest whole factor that fits; a window
            // smaller than the picture shows its top left part.
            factor_ = std::max(1, std::min(surface_w_ / kWidth, surface_h_ / kHeight));
            left_ = std::max(0, (surface_w_ - kWidth * factor_) / 2);
            top_ = std::max(0, (surface_h_ - kHeight * factor_) / 2);
            all_dirty_ = true;
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        rects_.clear();
        if (all_dirty_) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            draw(surface, 0, kHeight, 0, kWidth);
        } else {
            // Bands of rows that changed, each as wide as its changes.
            for (int y = 0; y < kHeight;) {
                if (dirty_left_[y] >= dirty_right_[y]) {
                    ++y;
                    continue;
                }
                int left = dirty_left_[y], right = dirty_right_[y], end = y + 1;
                for (; end < kHeight && dirty_left_[end] < dirty_right_[end]; ++end) {
                    left = std::min(left, int(dirty_left_[end]));
                    right = std::max(right, int(dirty_right_[end]));
                }
                rects_.push_back(draw(surface, y, end, left, right));
                y = end;
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (all_dirty_)
            SDL_UpdateWindowSurface(window_);
        else if (!rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
        std::fill(dirty_left_.begin(), dirty_left_.end(), int16_t(kWidth));
        std::fill(dirty_right_.begin(), dirty_right_.end(), int16_t(0));
        any_dirty_ = all_dirty_ = false;
    }

    // The screen as the PC shows it now, into a PNG file.
    void save(const std::string& path) const { save_png(frame_, path); }

private:
    // Dots [x0, x1) of a row of the new picture (`row` holds the whole
    // row): those that differ from the shown ones are taken and marked for
    // drawing.
    void take_span(int y, int x0, int x1, const uint32_t* row) {
        uint32_t* shown = &shown_rgb_[y * kWidth];
        int left = x0, right = x1;
        while (left < x1 && row[left] == shown[left]) ++left;
        if (left == x1) return;
        while (row[right - 1] == shown[right - 1]) --right;
        std::memcpy(shown + left, row + left, (right - left) * sizeof(uint32_t));
        dirty_left_[y] = int16_t(std::min(int(dirty_left_[y]), left));
        dirty_right_[y] = int16_t(std::max(int(dirty_right_[y]), right));
        any_dirty_ = true;
    }

    // Dots [x0, x1) of rows [y0, y1), scaled, onto the surface; returns the
    // part of the surface that changed.
    SDL_Rect draw(SDL_Surface* surface, int y0, int y1, int x0, int x1) {
        int f = factor_;
        SDL_Rect dst{left_ + x0 * f, top_ + y0 * f, (x1 - x0) * f, (y1 - y0) * f};
        SDL_Rect clip{0, 0, surface->w, surface->h};
        SDL_Rect visible;
        if (!SDL_IntersectRect(&dst, &clip, &visible)) return SDL_Rect{0, 0, 0, 0};
        Uint32 format = surface->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            line_.resize(size_t(kWidth) * f);
            for (int y = y0; y < y1; ++y) {
                const uint32_t* src = &shown_rgb_[y * kWidth];
                uint32_t* out = line_.data();
                for (int x = x0; x < x1; ++x, out += f) std::fill(out, out + f, src[x] | 0xFF000000u);
                for (int r = 0; r < f; ++r) {
                    int sy = top_ + y * f + r;
                    if (sy < visible.y || sy >= visible.y + visible.h) continue;
                    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + sy * surface->pitch);
                    std::memcpy(row + visible.x, line_.data() + (visible.x - dst.x), visible.w * sizeof(uint32_t));
                }
            }
        } else {
            // Any other surface format: SDL converts while it scales.
            SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<uint32_t*>(&shown_rgb_[y0 * kWidth + x0]), x1 - x0, y1 - y0, 32, kWidth * 4,
                SDL_PIXELFORMAT_RGB888);
            if (src) {
                SDL_Rect d = dst;
                SDL_BlitScaled(src, nullptr, surface, &d);
                SDL_FreeSurface(src);
            }
        }
        return visible;
    }

    SDL_Window* window_;
    ScreenHandover& handover_;
    pc::Vga frame_;
    ScreenHandover::Reader reader_;
    std::vector<bool> changed_;  // rows of dots the last take brought
    pc::Vga::Mode shown_mode_ = pc::Vga::Mode::text80x25;
    bool shown_graphics_ = false;
    std::array<uint32_t, 16> shown_colours_{};
    std::vector<uint32_t> shown_rgb_;  // the picture on screen, 0x00RRGGBB
    std::vector<uint8_t> shown_index_;  // its colour numbers, in graphics mode
    std::vector<uint32_t> rendered_, line_rgb_, line_;
    // Per row, the dots [left, right) still to draw; left >= right: none.
    std::vector<int16_t> dirty_left_, dirty_right_;
    std::vector<SDL_Rect> rects_;
    bool any_dirty_ = false, all_dirty_ = true;
    bool cursor_on_ = false;
    int cursor_column_ = -1, cursor_row_ = -1;
    Uint64 blink_start_ms_ = 0;
    int surface_w_ = 0, surface_h_ = 0, factor_ = 1, left_ = 0, top_ = 0;
};

// How other threads wake the window's thread from its wait for events.
//
// On X11 the thread waits in poll() on the display's connection and an
// eventfd of its own, so that a wake is one write() on the waker's thread.
// SDL's own wake-up (an event pushed to a waiting thread) is a message
// through the X server, which the program's thread would pay for with every
// hand-over of the screen. Elsewhere it is SDL's wait and SDL's wake-up.
class Waker {
public:
    Waker(SDL_Window* window, Uint32 wake_event) : wake_event_(wake_event) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
            int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (efd >= 0) {
                x_fd_ = ConnectionNumber(info.info.x11.display);
                event_fd_ = efd;
            }
        }
    }
    ~Waker() {
        if (event_fd_ >= 0) close(event_fd_);
    }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Any thread.
    void wake() {
        if (event_fd_ >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof one);
        } else {
            SDL_Event e{};
            e.type = wake_event_;
            SDL_PushEvent(&e);
        }
    }

    // The window's thread: waits up to `timeout_ms` for an event or a wake,
    // then hands every event that has come to `handle`.
    template <class Handle>
    void wait(int timeout_ms, Handle&& handle) {
        SDL_Event e;
        // What SDL's queue holds, without asking the display again; true
        // when there was anything.
        auto take_queued = [&] {
            bool any = false;
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e), any = true;
            return any;
        };
        if (event_fd_ < 0) {
            if (SDL_WaitEventTimeout(&e, timeout_ms)) {
                handle(e);
                take_queued();
            }
            return;
        }
        // Events the display has sent already (read along with a reply, or
        // pushed by SDL itself) do not show on the connection: those first.
        SDL_PumpEvents();
        if (!take_queued()) {
            pollfd fds[2] = {{x_fd_, POLLIN, 0}, {event_fd_, POLLIN, 0}};
            poll(fds, 2, timeout_ms);
            SDL_PumpEvents();
            take_queued();
        }
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(event_fd_, &count, sizeof count);
    }

private:
    Uint32 wake_event_;
    int x_fd_ = -1, event_fd_ = -1;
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

int run_window(pc::Machine& machine, const HostOptions& options, void (*program)()) {
    Display display;  // the caller's, if it holds one already
    const Uint32 frame_event = SDL_RegisterEvents(1);
    if (frame_event == Uint32(-1)) throw HostError("the window cannot register its events");

    int scale = options.scale > 0 ? options.scale : default_scale(0);
    Uint32 flags = SDL_WINDOW_SHOWN | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_Window* window = SDL_CreateWindow(window_title(machine.vga.mode()).c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, kWidth * scale, kHeight * scale, flags);
    if (!window) throw HostError(std::string("the window cannot be opened (") + SDL_GetError() + ")");
    struct CloseWindow {
        SDL_Window* w;
        ~CloseWindow() { SDL_DestroyWindow(w); }
    } close_window{window};

    SDL_DisplayMode display_mode{};
    int refresh_hz = 60;
    if (SDL_GetWindowDisplayMode(window, &display_mode) == 0 && display_mode.refresh_rate > 0)
        refresh_hz = display_mode.refresh_rate;
    const Uint64 frame_ms = std::max<Uint64>(1, 1000 / refresh_hz);

    Waker waker(window, frame_event);
    // A switched speaker wakes the window's thread, which opens the device.
    SpeakerAudio speaker([&waker] { waker.wake(); });
    bool speaker_error_told = false;

    ScreenHandover handover;
    // A window with nothing to show sleeps until a hand-over wakes it with
    // an event; one that has a copy waiting looks at the next display frame
    // by itself. (Looking every frame while the screen changes costs more:
    // the receive screen changes with every capture block, half the frame
    // rate, and every look asks the display for events.)
    std::atomic<bool> window_asleep{false};
    handover.on_new_copy = [&] {
        if (window_asleep.exchange(false)) waker.wake();
    };
    Picture picture(window, handover);
    KeyTranslator keys;

    machine.add_hook(&handover);
    machine.speaker.listener = [&speaker](bool on, double hz) { speaker.set(on, hz); };
    struct Detach {
        pc::Machine& m;
        ScreenHandover* h;
        ~Detach() {
            m.remove_hook(h);
            m.speaker.listener = nullptr;
        }
    } detach{machine, &handover};

    SDL_StartTextInput();
    ProgramThread run(program, [&waker] { waker.wake(); });
    bool closing = false;
    Uint64 last_look = 0;

    auto handle = [&](const SDL_Event& e) {
        if (e.type == frame_event) return;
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
                picture.invalidate();
            return;
        case SDL_KEYDOWN: {
            SDL_Scancode sc = e.key.keysym.scancode;
            bool bare = !(e.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT));
            if (sc == SDL_SCANCODE_PRINTSCREEN || (sc == SDL_SCANCODE_F12 && bare)) {
                if (!e.key.repeat) {
                    std::string name = screenshot_name();
                    try {
                        picture.save(name);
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
        bool any = false;
        for (uint16_t code : keys.translate(e)) {
            machine.keyboard.post(code);
            any = true;
        }
        if (any) machine.clock().wake();
    };

    while (!run.done()) {
        Uint64 now = SDL_GetTicks64();
        // Sleep until an event, the next blink, or the next display frame
        // while something waits to be shown or the screen keeps changing.
        Uint64 wake = now + 1000;
        if (Uint64 blink = picture.next_blink_ms(now)) wake = std::min(wake, blink);
        if (Uint64 due = speaker.service(now)) wake = std::min(wake, due);
        if (!speaker.error().empty() && !speaker_error_told) {
            std::cerr << "zavuziza: the speaker is silent: " << speaker.error() << "\n";
            speaker_error_told = true;
        }
        bool busy = picture.pending() || handover.serial() != picture.serial();
        if (busy) wake = std::min(wake, std::max(now, last_look + frame_ms));
        // Asleep first, then one more look: a hand-over made in between
        // either is seen here or wakes the wait.
        window_asleep.store(!busy);
        if (!busy && handover.serial() != picture.serial()) wake = now;
        waker.wait(wake > now ? int(wake - now) : 0, handle);
        window_asleep.store(false);
        now = SDL_GetTicks64();
        // At most one look, and one picture, per display frame.
        if (now >= last_look + frame_ms) {
            last_look = now;
            picture.update(now);
            if (picture.pending()) picture.present();
        }
    }
    SDL_StopTextInput();
    run.join();
    return run.result(closing);
}

}  // namespace host
