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

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/host/keymap.h"
#include "platform/host/screen_handover.h"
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

// The picture as a 640x480 PNG.
bool save_screenshot_png(const std::string& path, const std::vector<uint32_t>& rgb) {
    std::vector<uint8_t> bytes(rgb.size() * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        bytes[3 * i] = uint8_t(rgb[i] >> 16);
        bytes[3 * i + 1] = uint8_t(rgb[i] >> 8);
        bytes[3 * i + 2] = uint8_t(rgb[i]);
    }
    return stbi_write_png(path.c_str(), kWidth, kHeight, 3, bytes.data(), kWidth * 3) != 0;
}

// The program's own thread.
class ProgramThread {
public:
    ProgramThread(void (*program)(), Uint32 ended_event) {
        thread_ = std::thread([this, program, ended_event] {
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
            SDL_Event e{};
            e.type = ended_event;
            SDL_PushEvent(&e);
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
        shown_pixels_.assign(kWidth * kHeight, 0);
        dirty_.assign(kHeight, false);
    }

    // Takes the newest copy of the screen, if there is one, and works out
    // which rows change. True when there is something to draw.
    bool update(Uint64 now_ms) {
        bool fresh = handover_.take(frame_, &serial_);
        bool text = frame_.mode() == pc::Vga::Mode::text80x25;
        if (fresh && text &&
            (frame_.cursor_column() != cursor_column_ || frame_.cursor_row() != cursor_row_)) {
            // A moved cursor shows at once, as the PC's does while one types.
            cursor_column_ = frame_.cursor_column();
            cursor_row_ = frame_.cursor_row();
            blink_start_ms_ = now_ms;
        }
        bool cursor_on = text && ((now_ms - blink_start_ms_) / kBlinkMs) % 2 == 0;
        if (!fresh && cursor_on == cursor_on_ && !all_dirty_) return any_dirty_;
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
            // Only the dots that moved: compare the colour numbers row by row.
            for (int y = 0; y < kHeight; ++y) {
                const uint8_t* row = frame_.pixel_row(y);
                uint8_t* shown = &shown_pixels_[y * kWidth];
                if (std::memcmp(row, shown, kWidth) == 0) continue;
                std::memcpy(shown, row, kWidth);
                uint32_t* rgb = &shown_rgb_[y * kWidth];
                for (int x = 0; x < kWidth; ++x) rgb[x] = colours[row[x]];
                mark(y);
            }
        } else {
            frame_.render(rendered_, cursor_on_);
            for (int y = 0; y < kHeight; ++y) {
                const uint32_t* row = &rendered_[y * kWidth];
                uint32_t* shown = &shown_rgb_[y * kWidth];
                if (std::memcmp(row, shown, kWidth * sizeof(uint32_t)) == 0) continue;
                std::memcpy(shown, row, kWidth * sizeof(uint32_t));
                mark(y);
            }
            shown_graphics_ = !text;
            shown_colours_ = colours;
            if (shown_graphics_)
                for (int y = 0; y < kHeight; ++y) std::memcpy(&shown_pixels_[y * kWidth], frame_.pixel_row(y), kWidth);
        }
        return any_dirty_ || all_dirty_;
    }

    // When the cursor next blinks, in SDL ticks; 0 when it does not blink.
    Uint64 next_blink_ms(Uint64 now_ms) const {
        if (frame_.mode() != pc::Vga::Mode::text80x25) return 0;
        return now_ms + kBlinkMs - (now_ms - blink_start_ms_) % kBlinkMs;
    }

    // The whole window must be drawn again (it was exposed or resized).
    void invalidate() { all_dirty_ = true; }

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
        if (all_dirty_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        std::vector<SDL_Rect> rects;
        for (int y = 0; y < kHeight;) {
            if (!all_dirty_ && !dirty_[y]) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < kHeight && (all_dirty_ || dirty_[end])) ++end;
            rects.push_back(draw_rows(surface, y, end));
            y = end;
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (all_dirty_)
            SDL_UpdateWindowSurface(window_);
        else if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
        std::fill(dirty_.begin(), dirty_.end(), false);
        any_dirty_ = all_dirty_ = false;
    }

    bool pending() const { return any_dirty_ || all_dirty_; }

    // The screen as the PC shows it, without the blinking cursor.
    std::vector<uint32_t> snapshot() const {
        std::vector<uint32_t> out;
        frame_.render(out, false);
        return out;
    }

private:
    void mark(int y) {
        dirty_[y] = true;
        any_dirty_ = true;
    }

    // Rows [y0, y1) of the picture, scaled, onto the surface; returns the
    // part of the surface that changed.
    SDL_Rect draw_rows(SDL_Surface* surface, int y0, int y1) {
        int f = factor_;
        SDL_Rect dst{left_, top_ + y0 * f, kWidth * f, (y1 - y0) * f};
        SDL_Rect clip{0, 0, surface->w, surface->h};
        SDL_Rect visible;
        if (!SDL_IntersectRect(&dst, &clip, &visible)) return SDL_Rect{0, 0, 0, 0};
        Uint32 format = surface->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            line_.resize(size_t(kWidth) * f);
            for (int y = y0; y < y1; ++y) {
                const uint32_t* src = &shown_rgb_[y * kWidth];
                uint32_t* out = line_.data();
                for (int x = 0; x < kWidth; ++x, out += f) std::fill(out, out + f, src[x] | 0xFF000000u);
                for (int r = 0; r < f; ++r) {
                    int sy = top_ + y * f + r;
                    if (sy < visible.y || sy >= visible.y + visible.h) continue;
                    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + sy * surface->pitch);
                    std::memcpy(row + visible.x, line_.data() + (visible.x - left_), visible.w * sizeof(uint32_t));
                }
            }
        } else {
            // Any other surface format: SDL converts while it scales.
            SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<uint32_t*>(&shown_rgb_[y0 * kWidth]), kWidth, y1 - y0, 32, kWidth * 4,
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
    uint64_t serial_ = 0;
    pc::Vga::Mode shown_mode_ = pc::Vga::Mode::text80x25;
    bool shown_graphics_ = false;
    std::array<uint32_t, 16> shown_colours_{};
    std::vector<uint8_t> shown_pixels_;   // colour numbers on screen (graphics mode)
    std::vector<uint32_t> shown_rgb_;     // the picture on screen, 0x00RRGGBB
    std::vector<uint32_t> rendered_;
    std::vector<uint32_t> line_;
    std::vector<bool> dirty_;
    bool any_dirty_ = false, all_dirty_ = true;
    bool cursor_on_ = false;
    int cursor_column_ = -1, cursor_row_ = -1;
    Uint64 blink_start_ms_ = 0;
    int surface_w_ = 0, surface_h_ = 0, factor_ = 1, left_ = 0, top_ = 0;
};

// SDL's video for the life of the window.
class Video {
public:
    Video() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw HostError(std::string("no display to open the window on (") + SDL_GetError() +
                            "); run with --headless");
        // On X11 the window's surface goes to the display as it stands, row
        // bands only; the accelerated path would upload the whole window for
        // every change.
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    ~Video() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;
};

}  // namespace

int run_window(pc::Machine& machine, const HostOptions& options, void (*program)()) {
    Video video;
    Uint32 events = SDL_RegisterEvents(2);
    if (events == Uint32(-1)) throw HostError("the window cannot register its events");
    const Uint32 frame_event = events, ended_event = events + 1;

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

    SpeakerAudio speaker;
    if (!speaker.open()) std::cerr << "zavuziza: the speaker is silent: " << speaker.error() << "\n";

    ScreenHandover handover;
    std::atomic<bool> frame_event_queued{false};
    handover.on_new_copy = [&] {
        if (frame_event_queued.exchange(true)) return;
        SDL_Event e{};
        e.type = frame_event;
        SDL_PushEvent(&e);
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
    ProgramThread run(program, ended_event);
    bool closing = false;
    Uint64 last_present = 0;

    auto handle = [&](const SDL_Event& e) {
        if (e.type == frame_event) {
            frame_event_queued.store(false);
            return;
        }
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
                    if (save_screenshot_png(name, picture.snapshot()))
                        std::cerr << "zavuziza: screenshot saved as " << name << "\n";
                    else
                        std::cerr << "zavuziza: the screenshot could not be saved as " << name << "\n";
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
        // when something waits to be shown.
        Uint64 wake = now + 1000;
        if (Uint64 blink = picture.next_blink_ms(now)) wake = std::min(wake, blink);
        if (picture.pending()) wake = std::min(wake, last_present + frame_ms);
        SDL_Event e;
        int timeout = wake > now ? int(wake - now) : 0;
        if (SDL_WaitEventTimeout(&e, timeout)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        now = SDL_GetTicks64();
        // At most one picture per display frame.
        if (picture.update(now) && now >= last_present + frame_ms) {
            picture.present();
            last_present = now;
        }
    }
    SDL_StopTextInput();
    run.join();
    return run.result(closing);
}

}  // namespace host
