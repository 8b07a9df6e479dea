/*
 * Puts a tape between a machine's publication and its two outlets: the on_line callback and a
 * background writer, which is made only when a file or directory is named. The constructor hooks
 * the publication's handlers and asks for dots of the band alone; from then on each publication
 * feeds the tape, which hands back finished lines. finish() drains what is left in a fixed order,
 * and the destructor runs it before unhooking.
 */
#include "station/tape/tape_recorder.h"

namespace host {

std::string software_name() { return std::string("zavuziza ") + ZAVUZIZA_VERSION; }

TapeRecorder::TapeRecorder(pc::Machine& machine, TapeSettings settings)
    : machine_(machine),
      writer_(settings.target.file.empty() && settings.target.dir.empty()
                  ? nullptr
                  : std::make_unique<TapeWriter>(settings.target, settings.info, settings.durable, settings.go_on,
                                                 settings.save_every)),
      on_line_(std::move(settings.on_line)),
      tape_(settings.clock, [this](TapeLine&& line) {
          // The callback only borrows the line, so it must run before the writer's call, which
          // moves the line away.
          if (on_line_) on_line_(line);
          if (writer_) writer_->line(std::move(line));
      }) {
    if (settings.tone_hz) tape_.tone()->store(*settings.tone_hz);
    if (settings.report_progress && writer_)
        writer_->on_written = [](const TapeLine& line) {
            // Separators give no progress. The flush matters when standard output is a pipe, where
            // text would otherwise sit in the buffer.
            if (line.kind != TapeLine::Kind::pass) return;
            std::printf("tape %.3f\n", double(line.pc_start) / 1e9);
            std::fflush(stdout);
        };
    pc::Publication& p = machine_.publication();
    // The handlers found here are called first by the new ones and put back by the destructor, so
    // anything hooked later must be unhooked before this object goes.
    previous_on_dots_ = p.on_dots;
    previous_on_card_ = p.on_card;
    p.on_card = [this](const pc::CardState& state) {
        if (previous_on_card_) previous_on_card_(state);
        tape_.card(state);
    };
    p.on_dots = [this] {
        if (previous_on_dots_) previous_on_dots_();
        machine_.publication().take_dots(taken_);
        tape_.dots(taken_);
        taken_.clear();
    };
    // The tape paints only its band: the scope's dots are not recorded.
    p.want_dots(true, {TapeLine::kBandLeft, TapeLine::kBandTop, TapeLine::kBandLeft + TapeLine::kBandWidth - 1,
                       TapeLine::kBandTop + TapeLine::kBandRows - 1});
}

TapeRecorder::~TapeRecorder() {
    finish();
    pc::Publication& p = machine_.publication();
    p.on_dots = previous_on_dots_;
    p.on_card = previous_on_card_;
}

std::optional<std::string> TapeRecorder::finish() {
    // The destructor calls this again after an explicit finish(); the flag lets the second call
    // only report the error.
    if (!finished_) {
        finished_ = true;
        machine_.publish_now();
        machine_.publication().take_dots(taken_);
        tape_.dots(taken_);
        taken_.clear();
        tape_.finish();
        if (writer_) writer_->finish();
    }
    return writer_ ? writer_->error() : std::nullopt;
}

}  // namespace host
