#pragma once
// The tape in the window's station strip: its latest lines, one below the
// other at the tape's own size, as many as fit; the mouse wheel scrolls back
// to the first line of the run. A new line scrolls in only while the view is
// at the bottom; scrolled back, the lines in view stay where they are.
//
// Under each line, the text the reader read from it, once it has.
//
// The lines are kept for the view and for saving the run's tape at once
// (save): at most kKeptLines, the oldest given up first, each as an index
// into its own colours (a line shows a few colours of the card's palette).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/window/strip_part.h"
#include "station/reader/read_line.h"
#include "station/tape/tape.h"
#include "station/tape/tape_png.h"

namespace host {

class TapeStrip : public StripPart {
public:
    // About 2.4 hours of receiving (17 s a line), 33 kB a line.
    static constexpr size_t kKeptLines = 512;
    // Lines the strip holds at a scale of 1; at scale N it is N times as
    // high and holds N times as many.
    static constexpr int kLinesAtScale1 = 3;
    // A line in the strip: the tape's line, and a row of text under it.
    static constexpr int kTextRows = 10;
    static constexpr int kRowsPerLine = TapeImage::kLineRows + kTextRows;

    // `info`: what a saved tape says about itself.
    explicit TapeStrip(TapeInfo info) : info_(std::move(info)) {}
    // The tape whose line being painted shows at the bottom; set before the
    // program starts, and it must outlive the strip's use.
    void show_painting(const Tape* tape) { tape_ = tape; }

    // The program's thread: a finished line of the tape.
    void line(const TapeLine& line);
    // Any thread: what the reader read from the line that starts at
    // line.start (one kept, or one still to come).
    void read(const ReadLine& line);

    int height(int scale) const override { return kLinesAtScale1 * kRowsPerLine * scale; }
    bool wants_redraw() const override;
    StripArea draw(const StripCanvas& canvas) override;
    void mouse(const SDL_Event& event, int x, int y) override;

    // The kept lines as a tape at `path`. Throws TapeError.
    void save(const std::string& path) const;
    size_t kept() const;

private:
    struct Kept {
        TapeLine::Kind kind;
        TapeTime start, end;
        std::string reason;
        std::optional<int64_t> dial_hz;
        std::vector<uint32_t> colours;  // pass: up to 256
        std::vector<uint8_t> dots;      // pass: 600 x 55 indices into colours
        std::vector<uint32_t> whole;    // pass with more colours than that
        std::string text;               // pass: what the reader read
    };
    static Kept keep(const TapeLine& line);
    static TapeLine unpack(const Kept& kept);
    void draw_line(const TapeLine& line, const std::string& text, bool show_date, const StripCanvas& canvas, int top);

    const Tape* tape_ = nullptr;
    TapeInfo info_;
    mutable std::mutex mutex_;
    std::deque<Kept> lines_;  // under the lock
    std::vector<ReadLine> early_;  // read before their line was kept, under the lock
    uint64_t texts_ = 0;           // texts read so far, under the lock
    uint64_t first_ = 0;      // the run's number of lines_.front(), under the lock
    std::atomic<bool> fresh_{true};

    // The window's thread. The lines are counted from the run's first; the
    // one being painted has the number it will have when done.
    // Scrolled back, the number of the line at the bottom of the view;
    // else the view follows the newest.
    std::optional<uint64_t> bottom_;
    bool had_painting_ = false;  // at the last draw
    // What the last draw showed: the canvas, and the lines [begin, end) of
    // those kept and the one being painted. When only the line being painted
    // has grown since, only it is drawn again.
    struct Shown {
        const uint32_t* dots = nullptr;
        int width = 0, height = 0;
        size_t begin = 0, end = 0, kept = 0;
        uint64_t texts = 0;  // texts read so far
        bool operator==(const Shown&) const = default;
    } shown_;
    int visible_ = kLinesAtScale1;
    uint64_t drawn_at_ms_ = 0;
    std::vector<uint32_t> rows_;
};

}  // namespace host
