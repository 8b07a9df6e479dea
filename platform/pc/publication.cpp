/*
 * Turns the VGA's state into a published picture and hands it, with card, speaker and dot data,
 * from the program's thread to readers. A screen is first rendered into a staging buffer without
 * the lock, where each differing row gets a span of changed dots. Those spans are then copied into
 * the shared picture under the mutex and the serial goes up. Readers copy out under the same
 * mutex, either taking the accumulated changes or asking by serial. Callbacks run after the lock
 * is released, so they may call the readers here.
 */
#include "platform/pc/publication.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Rows are compared a stretch at a time, so that the library's comparison
// does the work and only the stretch with the difference goes dot by dot.
constexpr int kStretch = 32;
static_assert(Vga::kWidth % kStretch == 0);

// The first and the last dot where two rows that differ do.
template <typename Dot>
int first_difference(const Dot* a, const Dot* b) {
    // A stretch is 128 bytes for either dot type: 32 RGB dots or 128 colour numbers, and 640 is a
    // multiple of both. Neither loop checks for the row's end, so the caller must first establish
    // that the rows differ.
    constexpr int stretch = kStretch * int(sizeof(uint32_t) / sizeof(Dot));
    int x = 0;
    while (std::memcmp(a + x, b + x, stretch * sizeof(Dot)) == 0) x += stretch;
    while (a[x] == b[x]) ++x;
    return x;
}

// Searches backwards from the last stretch. The result is the index of the differing dot itself,
// so callers add 1 to get an exclusive right edge.
template <typename Dot>
int last_difference(const Dot* a, const Dot* b) {
    constexpr int stretch = kStretch * int(sizeof(uint32_t) / sizeof(Dot));
    int x = Vga::kWidth - stretch;
    while (std::memcmp(a + x, b + x, stretch * sizeof(Dot)) == 0) x -= stretch;
    x += stretch - 1;
    while (a[x] == b[x]) --x;
    return x;
}

}  // namespace

void Publication::publish_screen(const Vga& vga, Nanos now, bool force) {
    if (want_screen_) publish_screen_unasked(vga, now, force);
}

void Publication::publish_screen_for_shot(const Vga& vga, Nanos now) { publish_screen_unasked(vga, now, true); }

void Publication::publish_screen_unasked(const Vga& vga, Nanos now, bool force) {
    // This test comes before the one for force, so even a forced call renders nothing while the
    // VGA's generation is unchanged.
    if (vga.generation() == screen_generation_) {
        screen_pending_ = false;
        return;
    }
    if (!force && now < screen_next_at_) {
        // Too soon after the last publication; screen_due brings the idle
        // call back in time, so the last change before a long wait shows.
        screen_pending_ = true;
        return;
    }
    screen_generation_ = vga.generation();
    // Both times count from this render, even if it turns out to change nothing. After a render at
    // 100 ms, unforced ones wait until 116 ms, and a change held back meanwhile is due by 150 ms.
    screen_next_at_ = now + kScreenInterval;
    screen_latest_at_ = now + kScreenLatest;
    screen_pending_ = false;
    // Must come before cursor_rgb, which looks the colour up in the palette that render stores.
    render(vga);
    // The program often writes dots with the colours they have: when no
    // dot, the mode and the cursor are as published, nothing is.
    const uint32_t cursor = cursor_rgb(vga);
    if (staged_rows_.none() && vga.mode() == screen_.mode && vga.cursor_column() == screen_.cursor_column &&
        vga.cursor_row() == screen_.cursor_row && cursor == screen_.cursor_rgb)
        return;
    {
        std::lock_guard lock(mutex_);
        for (int y = 0; y < Vga::kHeight; ++y) {
            if (!staged_rows_[y]) continue;
            const int left = staged_left_[y], right = staged_right_[y];
            const size_t at = size_t(y) * Vga::kWidth + size_t(left);
            std::memcpy(&screen_.rgb[at], &staged_[at], size_t(right - left) * sizeof(uint32_t));
            // The serial itself goes up at the end of this locked block, so rows are stamped with
            // the value it will have then.
            screen_row_serial_[y] = screen_serial_ + 1;
            // The reader has not taken this row's earlier change yet, so the span grows to cover
            // both: [10, 20) and then [50, 60) become [10, 60). The dots between are current in
            // the shared picture, so copying them does no harm.
            if (screen_changed_[y]) {
                screen_left_[y] = std::min(screen_left_[y], int16_t(left));
                screen_right_[y] = std::max(screen_right_[y], int16_t(right));
            } else {
                screen_changed_[y] = true;
                screen_left_[y] = int16_t(left);
                screen_right_[y] = int16_t(right);
            }
        }
        screen_.mode = vga.mode();
        screen_.cursor_column = vga.cursor_column();
        screen_.cursor_row = vga.cursor_row();
        screen_.cursor_rgb = cursor;
        ++screen_serial_;
    }
    // The mutex is not recursive: calling this with the lock held would deadlock a callback that
    // takes the screen.
    if (on_screen) on_screen();
}

// Stages the rows whose dots differ from the published picture. In
// graphics mode with the colours unchanged only the rows the program wrote
// can differ; a mode, a palette or the text screen is looked at whole.
void Publication::render(const Vga& vga) {
    const std::array<uint32_t, 16> colours = vga.rgb_colours();
    const bool graphics = vga.mode() == Vga::Mode::graphics640x480;
    const bool whole = !rendered_once_ || vga.mode() != rendered_mode_ || colours != colours_ || !graphics;
    staged_rows_.reset();
    for (int y = 0; y < Vga::kHeight; ++y) {
        const uint64_t g = vga.row_generation(y);
        // Row generations decide only when mode and palette stand. A palette change alters the RGB
        // of dots whose rows nobody wrote.
        if (!whole && g == row_generation_[y]) continue;
        row_generation_[y] = g;
        uint32_t* row = &staged_[size_t(y) * Vga::kWidth];
        int left = 0, right = Vga::kWidth;
        if (!whole) {
            // Same mode and colours: the dots that changed are the colour
            // numbers that did, and only those are converted.
            const uint8_t* dots = vga.pixel_row(y);
            uint8_t* shown = &shown_dots_[size_t(y) * Vga::kWidth];
            if (std::memcmp(dots, shown, Vga::kWidth) == 0) continue;
            left = first_difference(dots, shown);
            right = last_difference(dots, shown) + 1;
            // Kept in step with the staged dots, because the next render compares colour numbers
            // against this copy. Outside the span, the staged row may hold older dots, which is
            // why publishing copies the span alone.
            std::memcpy(shown + left, dots + left, size_t(right - left));
            for (int x = left; x < right; ++x) row[x] = colours[dots[x]];
        } else {
            vga.render_row(y, colours, row);
            // Stored even when the RGB comparison below skips the row: two colour numbers can
            // share one RGB value, and later renders compare numbers.
            if (graphics) std::memcpy(&shown_dots_[size_t(y) * Vga::kWidth], vga.pixel_row(y), Vga::kWidth);
            // The first render has nothing to compare with, so every row is staged at full width.
            if (rendered_once_) {
                // Only this thread writes the published picture, so reading
                // it here needs no lock.
                const uint32_t* shown = &screen_.rgb[size_t(y) * Vga::kWidth];
                if (std::memcmp(row, shown, Vga::kWidth * sizeof(uint32_t)) == 0) continue;
                left = first_difference(row, shown);
                right = last_difference(row, shown) + 1;
            }
        }
        staged_rows_[y] = true;
        staged_left_[y] = int16_t(left);
        staged_right_[y] = int16_t(right);
    }
    rendered_once_ = true;
    rendered_mode_ = vga.mode();
    colours_ = colours;
}

uint32_t Publication::cursor_rgb(const Vga& vga) const {
    const int column = vga.cursor_column(), row = vga.cursor_row();
    // A cursor outside the 80x25 cells has no cell to read, so its colour is 0.
    if (column < 0 || column >= Vga::kColumns || row < 0 || row >= Vga::kRows) return 0;
    return colours_[vga.cell(column, row).attr & 0x0F];
}

void Publication::publish_card(CardActivity activity, Nanos now) {
    // A repeated activity is dropped, so the stored time stays that of the change and not of the
    // latest checkpoint.
    if (activity == last_activity_) return;
    last_activity_ = activity;
    CardState state{activity, now};
    {
        std::lock_guard lock(mutex_);
        card_ = state;
    }
    // Stored apart from the locked state, so a reader of the direction alone need not wait for the
    // mutex.
    card_direction_.store(activity.direction, std::memory_order_release);
    if (on_card) on_card(state);
}

void Publication::publish_speaker(SpeakerState state) {
    {
        std::lock_guard lock(mutex_);
        speaker_ = state;
    }
    if (on_speaker) on_speaker(state);
}

void Publication::publish_dots(std::vector<PaintedDot>& dots, Nanos now, bool force) {
    // When it is too early, the dots stay in the caller's vector and go out with a later batch.
    if (dots.empty() || (!force && now < dots_next_at_)) return;
    dots_next_at_ = now + kDotsInterval;
    {
        std::lock_guard lock(mutex_);
        // Swapping avoids copying under the lock. Either branch leaves the caller's vector empty,
        // ready to be filled again.
        if (dots_.empty()) {
            dots_.swap(dots);
        } else {
            dots_.insert(dots_.end(), dots.begin(), dots.end());
            dots.clear();
        }
        if (dots_.size() > kMaxDots) {
            // With 1,048,600 dots waiting, the 24 at the front, the oldest, go.
            const size_t drop = dots_.size() - kMaxDots;
            dots_.erase(dots_.begin(), dots_.begin() + std::ptrdiff_t(drop));
            dots_dropped_ += drop;
        }
    }
    if (on_dots) on_dots();
}

// Copies just the changed spans, so the caller must pass the same picture each time, with its
// buffer at full size. When the result is false, the picture and its change marks are left
// untouched.
bool Publication::take_screen(ScreenPicture& into) {
    std::lock_guard lock(mutex_);
    if (screen_serial_ == screen_taken_) return false;
    for (int y = 0; y < Vga::kHeight; ++y) {
        if (!screen_changed_[y]) continue;
        const size_t at = size_t(y) * Vga::kWidth + size_t(screen_left_[y]);
        std::memcpy(&into.rgb[at], &screen_.rgb[at], size_t(screen_right_[y] - screen_left_[y]) * sizeof(uint32_t));
    }
    into.changed = screen_changed_;
    into.changed_left = screen_left_;
    into.changed_right = screen_right_;
    into.mode = screen_.mode;
    into.cursor_column = screen_.cursor_column;
    into.cursor_row = screen_.cursor_row;
    into.cursor_rgb = screen_.cursor_rgb;
    screen_changed_.reset();
    screen_taken_ = screen_serial_;
    return true;
}

uint64_t Publication::screen_serial() const {
    std::lock_guard lock(mutex_);
    return screen_serial_;
}

std::vector<uint32_t> Publication::screen_dots() const {
    std::lock_guard lock(mutex_);
    return screen_.rgb;
}

uint64_t Publication::screen_rows_since(uint64_t since, std::vector<uint32_t>& into,
                                        std::bitset<Vga::kHeight>& rows) const {
    into.resize(screen_.rgb.size());
    rows.reset();
    std::lock_guard lock(mutex_);
    for (int y = 0; y < Vga::kHeight; ++y) {
        // With since at 5, rows stamped 6 or later are copied. Whole rows are copied here, as the
        // spans belong to the reader of take_screen.
        if (since != ~uint64_t(0) && screen_row_serial_[y] <= since) continue;
        const size_t at = size_t(y) * Vga::kWidth;
        std::memcpy(&into[at], &screen_.rgb[at], Vga::kWidth * sizeof(uint32_t));
        rows[y] = true;
    }
    // Read under the same lock as the rows, so passing it as the next since misses no publication.
    return screen_serial_;
}

ScreenCursor Publication::screen_cursor() const {
    std::lock_guard lock(mutex_);
    const ScreenPicture& p = screen_;
    const bool shown = p.mode == Vga::Mode::text80x25 && p.cursor_column >= 0 && p.cursor_column < Vga::kColumns &&
                       p.cursor_row >= 0 && p.cursor_row < Vga::kRows;
    // In graphics mode or with the cursor off the screen, the default result says it is not shown.
    if (!shown) return {};
    return {true, p.cursor_column, p.cursor_row, p.cursor_rgb};
}

CardState Publication::card() const {
    std::lock_guard lock(mutex_);
    return card_;
}

SpeakerState Publication::speaker() const {
    std::lock_guard lock(mutex_);
    return speaker_;
}

void Publication::take_dots(std::vector<PaintedDot>& into) {
    std::lock_guard lock(mutex_);
    // An empty vector takes over the stored buffer without a copy; otherwise the dots are appended
    // to those already there.
    if (into.empty())
        into.swap(dots_);
    else
        into.insert(into.end(), dots_.begin(), dots_.end());
    dots_.clear();
}

uint64_t Publication::dots_dropped() const {
    std::lock_guard lock(mutex_);
    return dots_dropped_;
}

}  // namespace pc
