#pragma once
// What the machine publishes for its hosts, and all they may read of it.
//
// At checkpoints the program's thread brings three things here under one
// short lock: the screen as the monitor shows it (RGB rows, with the rows
// that changed since the reader last looked), what the sound card is doing
// (capturing, playing or idle, at which rate, and the PC's time), and the
// dots the program painted in graphics mode, in the order it painted them.
// What the speaker sounds comes at once, whenever the program switches it.
// Hosts never copy a chip and never steer the clock through the jacks; they
// read this, on any thread.
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/pc/change_count.h"
#include "platform/pc/time.h"
#include "platform/pc/vga.h"

namespace pc {

// What the card's converters are doing.
enum class CardDirection : uint8_t { idle, capturing, playing };

struct CardActivity {
    CardDirection direction = CardDirection::idle;
    int rate_hz = 0;  // the converters' rate while capturing or playing, else 0
    bool operator==(const CardActivity&) const = default;
};

// The card's activity as last published.
struct CardState {
    CardActivity activity;
    Nanos since = 0;  // the PC's time when the activity began
};

// What the PC speaker sounds.
struct SpeakerState {
    bool on = false;
    double frequency_hz = 0;  // the pitch the timer gives, sounding or not
    bool operator==(const SpeakerState&) const = default;
};

// A reader's picture of the screen: 640x480 dots of 0x00RRGGBB. Text mode is
// drawn without its cursor, which the reader blinks itself at the cursor's
// cell in the cell's foreground colour.
struct ScreenPicture {
    static constexpr int kWidth = Vga::kWidth, kHeight = Vga::kHeight;
    Vga::Mode mode = Vga::Mode::text80x25;
    int cursor_column = 0, cursor_row = 0;  // text mode, counted from 0
    uint32_t cursor_rgb = 0;                // the cursor cell's foreground, 0x00RRGGBB
    std::vector<uint32_t> rgb = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
    // The rows that the last take brought, and in each of them the dots
    // [changed_left, changed_right) that changed; the rest of such a row,
    // and every other row, is as the reader had it.
    std::bitset<kHeight> changed;
    std::array<int16_t, kHeight> changed_left{}, changed_right{};
    const uint32_t* row(int y) const { return &rgb[size_t(y) * kWidth]; }
};

// The text cursor of a published screen, for a reader that blinks it.
struct ScreenCursor {
    bool shown = false;  // text mode, and the cursor on the screen
    int column = 0, row = 0;
    uint32_t rgb = 0;  // the cell's foreground, 0x00RRGGBB
    bool operator==(const ScreenCursor&) const = default;
};

class Publication {
public:
    // Screens are published at most this often (PC time); a change that
    // comes sooner goes with the first checkpoint after the interval.
    static constexpr Nanos kScreenInterval = 16 * kNanosPerMs;
    // Should the program wait instead, its idle call comes back for the
    // change this long after the last publication at the latest: longer than
    // a capture block (33 ms at 7843 Hz), so that a program that wakes for
    // its blocks anyway is not woken twice as often for the screen.
    static constexpr Nanos kScreenLatest = 50 * kNanosPerMs;
    // Dots are published in batches of at most this age.
    static constexpr Nanos kDotsInterval = 16 * kNanosPerMs;
    // Dots that no reader takes are kept up to this many (about a minute of
    // the receive screen), then the oldest are dropped and counted.
    static constexpr size_t kMaxDots = 1 << 20;

    // What a host wants published, from the next checkpoint on. The screen
    // costs a render of every changed row; dots cost a record of every dot.
    void want_screen(bool on) {
        want_screen_ = on;
        if (ChangeCount* c = changes_.load(std::memory_order_acquire)) c->bump_from_outside();
    }
    // Dots only of `area` (what the reader of them looks at).
    void want_dots(bool on, DotArea area = {}) {
        want_dots_ = on;
        dots_area_ = area;
        if (ChangeCount* c = changes_.load(std::memory_order_acquire)) c->bump_from_outside();
    }
    // Bumped at every change of the wishes (the machine's, while it runs).
    void count_changes_in(ChangeCount* changes) { changes_.store(changes, std::memory_order_release); }
    // No longer bumps `changes` (the machine that owned it goes), unless
    // another machine's count took its place.
    void stop_counting_changes_in(ChangeCount* changes) {
        changes_.compare_exchange_strong(changes, nullptr, std::memory_order_acq_rel);
    }
    bool wants_screen() const { return want_screen_; }
    bool wants_dots() const { return want_dots_; }
    // Whether publish_screen or publish_dots, not forced, would do anything
    // at `now` (`dots`: there are dots to hand over).
    bool drawing_due(Nanos now, bool dots) const { return want_screen_ || (dots && now >= dots_next_at_); }
    DotArea dots_area() const { return dots_area_; }

    // Called on the program's thread (after the host stored something new)
    // so that a reader can wake. Set before the program starts.
    std::function<void()> on_screen;
    std::function<void()> on_dots;
    std::function<void(const CardState&)> on_card;
    std::function<void(const SpeakerState&)> on_speaker;

    // ---- program thread (the machine's checkpoints) ----
    // The screen as the VGA shows it now; `force` publishes at once.
    void publish_screen(const Vga& vga, Nanos now, bool force = false);
    // When a screen change held back by the interval must go out at the
    // latest (kNever when none waits), so that a simulated clock stops there.
    Nanos screen_due() const { return screen_pending_ ? screen_latest_at_ : kNever; }
    // The screen now, whether or not a host wants it (a script's shot).
    void publish_screen_for_shot(const Vga& vga, Nanos now);
    void publish_card(CardActivity activity, Nanos now);
    // At every change of what the speaker sounds.
    void publish_speaker(SpeakerState state);
    // Takes the dots out of `dots` (which the VGA fills).
    void publish_dots(std::vector<PaintedDot>& dots, Nanos now, bool force = false);

    // ---- any thread ----
    // Brings `into` up to the newest published screen. False when nothing
    // changed since this reader's last take (one reader: the window).
    bool take_screen(ScreenPicture& into);
    // How many screens were published so far.
    uint64_t screen_serial() const;
    // The screen as last published, whoever took it: 640x480 dots of
    // 0x00RRGGBB, without the cursor.
    std::vector<uint32_t> screen_dots() const;
    // Brings `into` (640x480 dots) up to the screen as last published,
    // copying only the rows published after serial `since` (all of them when
    // `since` is ~0), and marks those rows in `rows`; the serial it brought.
    // Any number of readers may do this, each keeping its own serial.
    uint64_t screen_rows_since(uint64_t since, std::vector<uint32_t>& into, std::bitset<Vga::kHeight>& rows) const;
    // The cursor of the screen as last published; any number of readers.
    ScreenCursor screen_cursor() const;
    CardState card() const;
    SpeakerState speaker() const;
    // The card's direction alone, without the lock: the device clock asks
    // at every checkpoint.
    CardDirection card_direction() const { return card_direction_.load(std::memory_order_acquire); }
    // Appends the published dots in painting order and forgets them.
    void take_dots(std::vector<PaintedDot>& into);
    // Dots dropped because no reader took them in time.
    uint64_t dots_dropped() const;

private:
    // publish_screen whether or not a host wants the screen.
    void publish_screen_unasked(const Vga& vga, Nanos now, bool force);
    void render(const Vga& vga);
    // The foreground of the cursor's cell through the colours just rendered.
    uint32_t cursor_rgb(const Vga& vga) const;

    bool want_screen_ = false;
    bool want_dots_ = false;
    DotArea dots_area_;
    std::atomic<ChangeCount*> changes_{nullptr};
    // Program thread only.
    uint64_t screen_generation_ = ~uint64_t(0);
    std::array<uint64_t, Vga::kHeight> row_generation_{};
    std::array<uint32_t, 16> colours_{};
    Vga::Mode rendered_mode_ = Vga::Mode::text80x25;
    bool rendered_once_ = false;
    // The rows of a render that differ from the published picture, and in
    // each the dots [left, right) that do, staged here so that the lock is
    // held only to copy them.
    std::vector<uint32_t> staged_ = std::vector<uint32_t>(size_t(Vga::kWidth) * Vga::kHeight, 0);
    std::bitset<Vga::kHeight> staged_rows_;
    // In graphics mode, the colour numbers of the published picture.
    std::vector<uint8_t> shown_dots_ = std::vector<uint8_t>(size_t(Vga::kWidth) * Vga::kHeight, 0);
    std::array<int16_t, Vga::kHeight> staged_left_{}, staged_right_{};
    Nanos screen_next_at_ = 0;
    Nanos screen_latest_at_ = 0;
    bool screen_pending_ = false;
    Nanos dots_next_at_ = 0;
    CardActivity last_activity_;
    std::atomic<CardDirection> card_direction_{CardDirection::idle};

    mutable std::mutex mutex_;
    // Under the lock.
    ScreenPicture screen_;
    // Since the reader's last take: the rows changed, each from left to right.
    std::bitset<Vga::kHeight> screen_changed_;
    std::array<int16_t, Vga::kHeight> screen_left_{}, screen_right_{};
    uint64_t screen_serial_ = 0;
    uint64_t screen_taken_ = 0;
    // The serial that last changed each row.
    std::array<uint64_t, Vga::kHeight> screen_row_serial_{};
    CardState card_;
    SpeakerState speaker_;
    std::vector<PaintedDot> dots_;
    uint64_t dots_dropped_ = 0;
};

}  // namespace pc
