#pragma once
// A PC with the real sound card whose converter is tapped, so that tests see
// exactly the samples the card played; a timeline of keys and probes played
// into it at PC times; and small readers of the Hellschreiber and Morse
// signal that know the signal only from its documented shape.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/power.h"

namespace txtest {

constexpr int kRate = 21446;          // Hz, the transmit rate
constexpr int kPixel = 175;           // samples a pixel time
constexpr int kColumn = 7 * kPixel;   // 1225
constexpr int kCharacter = 7 * kColumn;  // 8575
constexpr int kStartSilence = 4096;   // the half the card plays before the first put sample

class Recorder : public pc::ConverterTap {
public:
    void converted(int rate_hz, const int16_t* samples, size_t count) override;
    std::vector<int16_t> samples;
    std::vector<int> rates;  // every rate seen, in order, without repeats
};

// Keys and probes at PC times (nanoseconds since the timeline was made).
// A key whose time has come waits until the BIOS buffer has room.
class Timeline : public pc::MachineHook {
public:
    explicit Timeline(pc::Machine& m);
    ~Timeline() override;
    void key(double at_s, uint16_t code);
    void type(double at_s, const std::string& text);  // plain characters, scan code 0
    void probe(double at_s, std::function<void()> action);

    void at_checkpoint(pc::Machine& m) override;
    pc::Nanos next_event() const override;
    bool done() const { return next_ >= items_.size(); }

private:
    struct Item {
        pc::Nanos at;
        uint16_t code;  // 0: a probe
        std::function<void()> action;
    };
    pc::Machine& m_;
    pc::Nanos origin_;
    std::vector<Item> items_;
    size_t next_ = 0;
};

// Every distinct text that one screen row (1-based) showed, in order.
class RowWatch : public pc::MachineHook {
public:
    RowWatch(pc::Machine& m, int row);
    ~RowWatch() override;
    void at_checkpoint(pc::Machine& m) override;
    std::vector<std::string> seen;

private:
    pc::Machine& m_;
    int row_;
};

// A machine with the card, the converter tapped, DOS booted on it and the
// start-up tables built.
struct Rig {
    Rig();
    ~Rig();
    std::shared_ptr<Recorder> tap;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<dos::Boot> boot;  // goes before the machine
    pc::Machine& m() { return *machine; }

    // Playback at the transmit rate, as the transmit screen starts it.
    void start_playback();
    // Enough silence to carry the last wanted sample past the stop, the
    // stop, and what the card played after its silent first half.
    std::vector<int16_t> stop_playback();

    // The card's mixer, straight through its ports at the default base.
    void set_mixer(uint8_t reg, uint8_t value);
    uint8_t mixer(uint8_t reg);

    // The text of screen row `row` (1-based), columns `from`..`to` (1-based).
    std::string text(int row, int from = 1, int to = 80) const;
};

// What hellschsend plays for `text` on a machine of its own, from its first
// sample on.
std::vector<int16_t> sent_alone(const std::string& text);

// One character cell read as pixels: 5 strings, top row first, one
// character a column: '#' for a pixel time that is exactly the tone table,
// '.' for one that is exactly silence, '?' for anything else. The two
// pixel times at the foot of each column are returned in `foot`.
struct Cell {
    std::vector<std::string> rows;
    std::string foot;  // 14 characters: 2 a column
};
Cell read_cell(const std::vector<int16_t>& s, size_t offset);
std::vector<std::string> blank_rows();

// Morse read back from the envelope alone: rectified, averaged over one
// cycle, thresholded; element and gap lengths classified by their length
// in dot units.
struct MorseRun {
    bool tone;
    size_t start, length;
};
std::vector<MorseRun> morse_runs(const std::vector<int16_t>& s, size_t from, size_t to);
std::string decode_morse(const std::vector<MorseRun>& runs);

}  // namespace txtest
