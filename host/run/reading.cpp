#include "host/run/reading.h"

namespace host {

Reading::Reading(const HostOptions& options) {
    // A live station goes on with its text; a recording read again replaces it.
    const bool go_on = options.input_wav.empty();
    const bool durable = options.input_wav.empty() || options.monitor;
    if (!options.text_file.empty()) {
        text_file.emplace(ReadTextFile::Target{options.text_file, {}}, go_on, durable);
        sinks.push_back([f = &*text_file](const ReadLine& line) { f->line(line); });
    }
    if (!options.tape_dir.empty() && options.decode.empty()) {
        hour_files.emplace(ReadTextFile::Target{{}, options.tape_dir}, go_on, durable);
        sinks.push_back([f = &*hour_files](const ReadLine& line) { f->line(line); });
    }
}

void Reading::start() {
    if (sinks.empty()) return;
    reader = std::make_shared<LineReader>([this](const ReadLine& line) { hand_on(line); });
}

std::optional<std::string> Reading::finish() {
    if (reader) reader->finish();
    if (text_file && text_file->error()) return text_file->error();
    if (hour_files && hour_files->error()) return hour_files->error();
    return std::nullopt;
}

}  // namespace host
