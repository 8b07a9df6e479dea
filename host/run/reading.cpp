#include "host/run/reading.h"

#include <cstdio>
#include <filesystem>

namespace host {

Reading::Reading(const HostOptions& options) {
    // A live station goes on with its text; a recording read again replaces it.
    const bool go_on = options.input_wav.empty();
    const bool durable = (options.input_wav.empty() || options.monitor) && !options.skim_recording;
    // Named absolutely: the monitor's PC works in a folder of its own.
    std::error_code ec;
    if (!options.text_file.empty()) {
        text_file.emplace(ReadTextFile::Target{std::filesystem::absolute(options.text_file, ec).string(), {}}, go_on,
                          durable);
        sinks.push_back([this](const ReadLine& line) {
            if (text_via)
                text_via(line);
            else
                text_file->line(line);
        });
    }
    if (!options.tape_dir.empty() && options.decode.empty()) {
        // A skimmer's receiver names its files by its tone, as its tape.
        std::string tag;
        if (options.skim_receiver_rate_hz) {
            char t[32];
            std::snprintf(t, sizeof t, "%.0f", options.tone_hz);
            tag = t;
        }
        hour_files.emplace(ReadTextFile::Target{{}, std::filesystem::absolute(options.tape_dir, ec).string(), tag},
                           go_on, durable,
                           options.skim_recording ? kRecordingSaveEvery : std::chrono::milliseconds(0));
        sinks.push_back([f = &*hour_files](const ReadLine& line) { f->line(line); });
    }
}

void Reading::start() {
    if (sinks.empty()) return;
    reader = std::make_shared<LineReader>([this](const ReadLine& line) { hand_on(line); });
}

std::optional<std::string> Reading::finish() {
    if (reader) reader->finish();
    if (text_file) text_file->finish();
    if (hour_files) hour_files->finish();
    if (text_file && text_file->error()) return text_file->error();
    if (hour_files && hour_files->error()) return hour_files->error();
    return std::nullopt;
}

}  // namespace host
