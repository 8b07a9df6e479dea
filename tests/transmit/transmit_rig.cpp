/*
 * Drives the program's transmit routines on a simulated PC and turns the samples its sound card
 * plays back into glyph pictures and Morse text. A Rig sets up the machine with a Recorder as its
 * tap and builds the program's tables; start_playback and stop_playback then bracket whatever is
 * sent. Timeline and RowWatch hook into the machine's checkpoints, one feeding in keys and
 * actions, the other noting changes in a screen row. The readers at the end work on plain sample
 * vectors, but read_cell compares against the program's global hellfreq, so a Rig must have built
 * that table first.
 */
#include "transmit_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/conio.h"
#include "sbcard/sbcard.h"
#include "shell/shell.h"
#include "transmit/transmit.h"

namespace txtest {

void Recorder::converted(int rate_hz, const int16_t* s, size_t count) {
    if (rates.empty() || rates.back() != rate_hz) rates.push_back(rate_hz);
    samples.insert(samples.end(), s, s + count);
}

Timeline::Timeline(pc::Machine& m) : m_(m), origin_(m.now()) { m_.add_hook(this); }
Timeline::~Timeline() { m_.remove_hook(this); }

// Times count from the Timeline's construction. Items run in the order they were added, so an
// early item queued behind a later one waits for it. Code 0 marks a probe and cannot be used for a
// key.
void Timeline::key(double at_s, uint16_t code) { items_.push_back({origin_ + pc::seconds(at_s), code, {}}); }

void Timeline::type(double at_s, const std::string& text) {
    // The cast keeps characters above 127 from sign-extending into other key codes.
    for (char c : text) key(at_s, uint8_t(c));
}

void Timeline::probe(double at_s, std::function<void()> action) {
    items_.push_back({origin_ + pc::seconds(at_s), 0, std::move(action)});
}

void Timeline::at_checkpoint(pc::Machine& m) {
    while (next_ < items_.size() && items_[next_].at <= m.now()) {
        Item& item = items_[next_];
        if (item.code != 0) {
            // Returning without advancing next_ keeps the key for a later checkpoint and holds
            // back everything behind it, so the order survives.
            if (m.keyboard.full()) return;
            m.keyboard.push(item.code);
        } else {
            item.action();
        }
        ++next_;
    }
}

pc::Nanos Timeline::next_event() const {
    if (next_ >= items_.size()) return pc::kNever;
    // A key held back by a full buffer goes in at the first checkpoint after
    // the program takes one; it is no reason for time to stop.
    if (items_[next_].code != 0 && m_.keyboard.full()) return pc::kNever;
    // An overdue item is reported as due now, not at a time already past.
    return std::max(items_[next_].at, m_.now());
}

RowWatch::RowWatch(pc::Machine& m, int row) : m_(m), row_(row) { m_.add_hook(this); }
RowWatch::~RowWatch() { m_.remove_hook(this); }
void RowWatch::at_checkpoint(pc::Machine& m) {
    std::string text = m.vga.row_text(row_ - 1);
    // Stores a text only when it differs from the last one, so seen lists the row's successive
    // contents, not one entry per checkpoint.
    if (seen.empty() || seen.back() != text) seen.push_back(std::move(text));
}

Rig::Rig() : tap(std::make_shared<Recorder>()) {
    pc::MachineConfig config;
    config.tap = tap;
    machine = std::make_unique<pc::Machine>(std::move(config));
    boot = std::make_unique<dos::Boot>();
    build_rcos1();
    build_hellfreq();
}

Rig::~Rig() = default;

void Rig::start_playback() {
    basesamplerate = kRate;
    initdsp_tx();
}

std::vector<int16_t> Rig::stop_playback() {
    // These zeros follow the program's own samples before output is shut down, so the result can
    // end in silence that callers must allow for.
    for (int n = 0; n < 2 * 4096; ++n) putdat(0);
    settxdn();
    std::vector<int16_t> played = tap->samples;
    // Drops the lead-in, so index 0 is the first sample sent; the min guards against a recording
    // shorter than that.
    played.erase(played.begin(), played.begin() + std::min<size_t>(played.size(), kStartSilence));
    return played;
}

void Rig::set_mixer(uint8_t reg, uint8_t value) {
    // The Sound Blaster mixer takes the register number at one port and its value at the next.
    machine->out(0x224, reg);
    machine->out(0x225, value);
}

uint8_t Rig::mixer(uint8_t reg) {
    machine->out(0x224, reg);
    return machine->in(0x225);
}

std::string Rig::text(int row, int from, int to) const {
    // Row and columns count from 1 and both ends are included: 3 to 5 becomes substr(2, 3).
    return machine->vga.row_text(row - 1).substr(from - 1, to - from + 1);
}

std::vector<int16_t> sent_alone(const std::string& text) {
    Rig rig;
    rig.start_playback();
    for (char c : text) hellschsend(c);
    return rig.stop_playback();
}

namespace {

// What one pixel time holds: '#' the tone table, '.' silence, '?' else.
char pixel_at(const std::vector<int16_t>& s, size_t offset) {
    if (offset + kPixel > s.size()) return '?';
    bool tone = true, quiet = true;
    for (int n = 0; n < kPixel; ++n) {
        const int16_t v = s[offset + n];
        // The match is exact and starts at hellfreq[0], so a tone shifted by even one sample reads
        // as '?'.
        tone = tone && v == hellfreq[n];
        quiet = quiet && v == 0;
    }
    return quiet ? '.' : tone ? '#' : '?';
}

}  // namespace

Cell read_cell(const std::vector<int16_t>& s, size_t offset) {
    Cell cell;
    cell.rows.assign(5, std::string(7, ' '));
    for (int column = 0; column < 7; ++column) {
        const size_t base = offset + size_t(column) * kColumn;
        cell.foot += pixel_at(s, base);
        cell.foot += pixel_at(s, base + kPixel);
        // Each column is sent from the bottom up after two foot pixels, while rows has the top
        // first: row 1 of column 2 lies 3 pixel times into that column and lands in rows[3][2].
        for (int row = 0; row < 5; ++row) cell.rows[4 - row][column] = pixel_at(s, base + (2 + row) * kPixel);
    }
    return cell;
}

std::vector<std::string> blank_rows() { return std::vector<std::string>(5, "......."); }

std::vector<MorseRun> morse_runs(const std::vector<int16_t>& s, size_t from, size_t to) {
    constexpr int kWindow = 25;        // about one cycle of an 850 Hz tone
    constexpr double kThreshold = 2000; // of a mean rectified level of about 9500
    std::vector<MorseRun> runs;
    double sum = 0;
    for (size_t n = from; n < to; ++n) {
        sum += std::abs(int(s[n]));
        // Keeps a running sum over the last kWindow samples. The values are whole numbers, so the
        // double stays exact and does not drift.
        if (n >= from + kWindow) sum -= std::abs(int(s[n - kWindow]));
        const bool tone = sum / kWindow > kThreshold;
        if (runs.empty() || runs.back().tone != tone) runs.push_back({tone, n, 0});
        ++runs.back().length;
    }
    return runs;
}

std::string decode_morse(const std::vector<MorseRun>& runs) {
    // International Morse, as the operator reads it.
    static const std::map<std::string, char> table = {
        {".-", 'A'},    {"-...", 'B'},  {"-.-.", 'C'},  {"-..", 'D'},   {".", 'E'},     {"..-.", 'F'},
        {"--.", 'G'},   {"....", 'H'},  {"..", 'I'},    {".---", 'J'},  {"-.-", 'K'},   {".-..", 'L'},
        {"--", 'M'},    {"-.", 'N'},    {"---", 'O'},   {".--.", 'P'},  {"--.-", 'Q'},  {".-.", 'R'},
        {"...", 'S'},   {"-", 'T'},     {"..-", 'U'},   {"...-", 'V'},  {".--", 'W'},   {"-..-", 'X'},
        {"-.--", 'Y'},  {"--..", 'Z'},  {"-----", '0'}, {".----", '1'}, {"..---", '2'}, {"...--", '3'},
        {"....-", '4'}, {".....", '5'}, {"-....", '6'}, {"--...", '7'}, {"---..", '8'}, {"----.", '9'},
        {"-..-.", '/'},
    };
    // The shortest tone serves as the dot length, so the input needs at least one dot; dashes
    // alone would read as dots.
    size_t unit = SIZE_MAX;
    for (const MorseRun& r : runs)
        if (r.tone) unit = std::min(unit, r.length);
    std::string text, letter;
    auto flush = [&] {
        if (letter.empty()) return;
        auto found = table.find(letter);
        text += found == table.end() ? '*' : found->second;
        letter.clear();
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        const MorseRun& r = runs[i];
        if (r.tone) {
            letter += r.length > 2 * unit ? '-' : '.';
        } else if (!text.empty() || !letter.empty()) {
            const bool last = i + 1 == runs.size();
            // With a dot of 1436 samples, the gap inside a letter is 1 unit, between letters 1436
            // + 4289 = 5725 or about 4, and between words 14303 or about 10; hence the limits of 2
            // and 8.
            if (r.length > 2 * unit || last) flush();
            if (r.length > 8 * unit && !last) text += ' ';
        }
    }
    // Takes in the last letter when the runs end in a tone.
    flush();
    return text;
}

}  // namespace txtest
