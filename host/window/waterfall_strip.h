#pragma once
// The waterfall in the window's station strip: the radio's audio from 0 to
// 3000 Hz across the PC screen's width, the receiver's pass band shaded and
// the tone marked with its value. A click tunes to the strongest signal
// within 25 Hz of it; the wheel moves the tone by 1 Hz (10 Hz with Shift).
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/window/strip_part.h"
#include "station/tuning/tuning.h"
#include "station/tuning/tuning_control.h"
#include "station/tuning/waterfall.h"
#include "station/tape/tape.h"

namespace host {

// A signal that another receiver (the skimmer's) listens to, marked on the
// waterfall with its latest text.
struct WaterfallMark {
    double tone_hz = 0;
    std::string text;
};

class WaterfallStrip : public StripPart {
public:
    // The waterfall's lines: about two seconds.
    static constexpr int kLines = 64;
    static constexpr int kWidth = 640;
    // A click looks this far either side for the signal's peak.
    static constexpr double kClickReachHz = TuningControl::kClickReachHz;
    // The receiver's band where it is 3 dB down, around its own tone.
    static constexpr double kBandBelowHz = Tuning::kReceiverToneHz - Tuning::kReceiverBandLowHz;
    static constexpr double kBandAboveHz = Tuning::kReceiverBandHighHz - Tuning::kReceiverToneHz;

    // Takes the waterfall's on_fed; both must outlive the program's run.
    WaterfallStrip(Waterfall& waterfall, TuningControl& tuning);
    ~WaterfallStrip() override;
    WaterfallStrip(const WaterfallStrip&) = delete;
    WaterfallStrip& operator=(const WaterfallStrip&) = delete;

    int height(int scale) const override { return kLines * scale; }
    bool wants_redraw() const override;
    StripArea draw(const StripCanvas& canvas) override;
    void mouse(const SDL_Event& event, int x, int y) override;

    // Any thread: new audio was fed or the tone moved.
    void changed();

    // At each draw, whether the input is too weak to paint (WeakInput):
    // the receive screen's dots as the tape has them against the signal in
    // the receiver's band; `on_weak` is told each change, on the window's
    // thread. The tape must outlive the strip.
    void watch_painting(const Tape* tape, std::function<void(bool)> on_weak);

    // The signals to mark, asked at each draw (on the window's thread) and
    // shown along the bottom: a tick at each one's tone and its text. A
    // click on one's mark tunes to its tone. Set before the program starts.
    void show_marks(std::function<std::vector<WaterfallMark>()> marks) { marks_ = std::move(marks); }
    // The marks' rows: the lines above the bottom's this many.
    static constexpr int kMarkLines = 11;

private:
    Waterfall& waterfall_;
    TuningControl& tuning_;
    // Draws line `line` into its canvas rows, `scale` rows high, the canvas
    // dots from `left` up to `right` only.
    void draw_line(const StripCanvas& canvas, int line, double low, double high, int mark, int left, int right);

    void draw_marks(const StripCanvas& canvas, int lines, double low, double high, int mark);

    std::function<std::vector<WaterfallMark>()> marks_;
    std::vector<WaterfallMark> shown_marks_;  // as last drawn
    const Tape* painting_ = nullptr;
    std::function<void(bool)> on_weak_;
    bool weak_ = false;

    std::atomic<bool> dirty_{true};
    int scale_ = 1;  // of the last canvas
    // What the canvas holds: the lines scroll down in it, and only the new
    // ones and those under the tone's label are drawn again.
    const uint32_t* drawn_dots_ = nullptr;
    int drawn_width_ = 0, drawn_height_ = 0;
    double drawn_tone_ = -1;
    uint64_t drawn_lines_ = 0;
    // The tone's label, written again only when the tone moves.
    char label_[32] = "";
    double label_tone_ = -1;
};

}  // namespace host
