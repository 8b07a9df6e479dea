#include "station/tape/tape_recorder.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "station/tape/tape_path.h"

namespace host {

std::string software_name() { return std::string("zavuziza ") + ZAVUZIZA_VERSION; }

std::string station_call_sign() {
    // Only a regular file: a FIFO or a device there would hold the start.
    std::string why;
    const int fd = open_regular_for_reading("CALLSIGN.TXT", why);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return "";
    }
    // As the program reads it: the first word, at most 9 characters.
    std::string word;
    int c;
    while ((c = std::getc(file)) != EOF && std::isspace(c)) {
    }
    while (c != EOF && !std::isspace(c) && word.size() < 9) {
        word.push_back(char(c));
        c = std::getc(file);
    }
    std::fclose(file);
    return word;
}

TapeRecorder::TapeRecorder(pc::Machine& machine, TapeSettings settings)
    : machine_(machine),
      writer_(settings.target.file.empty() && settings.target.dir.empty()
                  ? nullptr
                  : std::make_unique<TapeWriter>(settings.target, settings.info, settings.durable, settings.go_on)),
      on_line_(std::move(settings.on_line)),
      tape_(settings.clock, [this](TapeLine&& line) {
          if (on_line_) on_line_(line);
          if (writer_) writer_->line(std::move(line));
      }) {
    if (settings.tone_hz) tape_.tone()->store(*settings.tone_hz);
    if (settings.report_progress && writer_)
        writer_->on_written = [](const TapeLine& line) {
            if (line.kind != TapeLine::Kind::pass) return;
            std::printf("tape %.3f\n", double(line.pc_start) / 1e9);
            std::fflush(stdout);
        };
    pc::Publication& p = machine_.publication();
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
    p.want_dots(true);
}

TapeRecorder::~TapeRecorder() {
    finish();
    pc::Publication& p = machine_.publication();
    p.on_dots = previous_on_dots_;
    p.on_card = previous_on_card_;
}

std::optional<std::string> TapeRecorder::finish() {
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
