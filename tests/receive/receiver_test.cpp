// The receive loop on the stand-in PC with its real card: a steady tone at
// the microphone jack, and what the band and the scope show of it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "receive/receive.h"
#include "sbcard/sbcard.h"
#include "support/program_machine.h"

namespace {

using testing_support::ProgramMachine;

// A sine at the card's microphone input, whatever rate the card pulls it at.
class SineJack : public pc::InputJack {
public:
    SineJack(double f_hz, double amplitude) : f_hz_(f_hz), amplitude_(amplitude) {}
    void read(int rate_hz, float* out, size_t count) override {
        for (size_t i = 0; i < count; i++, seconds_ += 1.0 / rate_hz)
            out[i] = float(amplitude_ * std::sin(2 * std::numbers::pi * f_hz_ * seconds_));
    }

private:
    double f_hz_, amplitude_, seconds_ = 0;
};

// At a given time of the PC: a copy of the screen, then ESC to leave.
class ScreenAt : public pc::MachineHook {
public:
    explicit ScreenAt(pc::Nanos at) : at_(at) {}
    void at_checkpoint(pc::Machine& m) override {
        if (taken_ || m.now() < at_) return;
        for (int y = 0; y < pc::Vga::kHeight; y++)
            for (int x = 0; x < pc::Vga::kWidth; x++) dots_[y][x] = m.vga.pixel(x, y);
        taken_ = true;
        m.keyboard.push(0x011B);
    }
    pc::Nanos next_event() const override { return taken_ ? pc::kNever : at_; }
    uint8_t at(int x, int y) const { return dots_[y][x]; }
    bool taken() const { return taken_; }

private:
    pc::Nanos at_;
    bool taken_ = false;
    uint8_t dots_[pc::Vga::kHeight][pc::Vga::kWidth]{};
};

struct Case {
    double f_hz, amplitude;
    int level;      // every settled dot of the band, at threshold 5
    int trace_row;  // screen row of the settled trace, or -1: above the scope
};

TEST(Receiver, SteadyTonesPaintTheirLevels) {
    const Case cases[] = {
        {857.8, 32767, 15, -1},     // pixel value 81: clipped at the top of the scope
        {857.8, 4000, 4, 1 + 64 - 9},  // pixel value 9
        {857.8, 1000, 0, 1 + 64 - 2},  // pixel value 2, below the threshold
        {600, 32767, 0, 1 + 64},
        {700, 32767, 0, 1 + 64},
        {1100, 32767, 0, 1 + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.f_hz) + " Hz, amplitude " + std::to_string(c.amplitude));
        pc::MachineConfig config;
        config.input = std::make_shared<SineJack>(c.f_hz, c.amplitude);
        ProgramMachine pc(std::move(config));
        // The working mixer setting of start-up: microphone to the input, AGC off.
        iobase = 0x220;
        mixerwrite(0x3D, 0x19);
        mixerwrite(0x3E, 0x19);
        mixerwrite(0x43, 0x01);
        std::fill(std::begin(zz2), std::end(zz2), 0.0f);
        threshold = 5;
        // 3 s: 42 columns, the first of them still settling.
        ScreenAt screen(pc::seconds(3));
        pc.machine.add_hook(&screen);
        hellsch();
        pc.machine.remove_hook(&screen);
        ASSERT_TRUE(screen.taken());

        for (int x = 2 * 2; x < 2 * 40; x++)
            for (int row = 0; row < 55; row++) ASSERT_EQ(screen.at(x, 200 + row), c.level) << x << "," << row;
        // The sweep in progress (a sweep is 0.52 s) lies on one row; the
        // zero line is row 65 and the threshold line is in colour 7.
        for (int x = 2; x <= 127; x++)
            for (int y = 1; y <= 127; y++)
                if (screen.at(x, y) == 15 && y != 65) {
                    ASSERT_EQ(y, c.trace_row) << x;
                }
    }
}

}  // namespace
