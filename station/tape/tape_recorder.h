#pragma once
// The tape wired to a machine: the dots and the card's activity that the
// machine publishes go into the tape on the program's thread (a few
// operations a dot), finished lines to the writer's thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/tape/tape.h"
#include "station/tape/tape_writer.h"
#include "platform/pc/machine.h"

namespace host {

struct TapeSettings {
    // Neither a file nor a directory: the lines go to on_line alone.
    TapeWriter::Target target;
    TapeInfo info;
    // The tone listened on at the start, for the lines' margin; what moves
    // it later stores into tape().tone(). Nothing: the margin shows none.
    std::optional<double> tone_hz;
    TapeClock clock = TapeClock::live(0);
    bool durable = true;
    bool go_on = false;  // continue a tape already there
    // How often a new version of the file is saved (TapeWriter): zero,
    // after every line.
    std::chrono::milliseconds save_every{0};
    // After each line on disk, "tape SECONDS" on standard output: the
    // recording's time the tape has reached (for --decode's progress).
    bool report_progress = false;
    // Each finished line, on the program's thread, before it goes to the
    // disk (the window's view of the tape).
    std::function<void(const TapeLine&)> on_line;
};

class TapeRecorder {
public:
    // Must be made before the program starts and outlive its run.
    TapeRecorder(pc::Machine& machine, TapeSettings settings);
    ~TapeRecorder();
    TapeRecorder(const TapeRecorder&) = delete;
    TapeRecorder& operator=(const TapeRecorder&) = delete;

    // After the program's run: the last dots, the line in progress, and
    // everything on disk. The first write error, if any.
    std::optional<std::string> finish();

    Tape& tape() { return tape_; }

private:
    pc::Machine& machine_;
    std::unique_ptr<TapeWriter> writer_;  // null without a target
    std::function<void(const TapeLine&)> on_line_;
    Tape tape_;
    std::vector<pc::PaintedDot> taken_;
    std::function<void()> previous_on_dots_;
    std::function<void(const pc::CardState&)> previous_on_card_;
    bool finished_ = false;
};

// The program's name and version for the tape's text.
std::string software_name();

}  // namespace host
