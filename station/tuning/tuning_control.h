#pragma once
// The station's tone while the PC runs: the window's waterfall moves it (a
// click on a signal, the mouse wheel), and the jacks follow at once, the
// input shifted so that the tone reaches the receiver at its own, the output
// shifted back to the tone.
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "station/tuning/tuned_jacks.h"
#include "station/tuning/waterfall.h"

namespace host {

class TuningControl {
public:
    TuningControl(double tone_hz, std::shared_ptr<TunedInput> input, std::shared_ptr<TunedOutput> output)
        : tone_hz_(tone_hz), input_(std::move(input)), output_(std::move(output)) {}

    double tone_hz() const { return tone_hz_.load(); }
    // Any thread; kept within the tones the station can use.
    void set_tone(double hz);
    // A click on the waterfall at `hz`: the strongest signal within
    // kClickReachHz of it, or `hz` itself when there is none.
    static constexpr double kClickReachHz = 25;
    void tune_near(double hz, const Waterfall& waterfall);
    // A step of the wheel: the tone, to the whole Hz, moved `step_hz`.
    void step_tone(double step_hz) { set_tone(std::round(tone_hz()) + step_hz); }
    // Called after each change (on the changing thread).
    std::function<void(double)> on_change;

private:
    std::atomic<double> tone_hz_;
    std::shared_ptr<TunedInput> input_;
    std::shared_ptr<TunedOutput> output_;
};

}  // namespace host
