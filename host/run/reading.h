#pragma once
// The reader in a run: it listens on the card's input jack, and every line
// it reads is handed to each of the run's sinks in turn (the text files,
// the window's strip). Whatever else wants the reader's lines adds its sink
// to `sinks` before the PC starts.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "host/run/options.h"
#include "station/reader/line_reader.h"
#include "station/reader/read_text_file.h"

namespace host {

// A skimmer's receiver of a recording, which can be received again, and
// the skimmer's own text of one, save their files this often, and at the
// end (TapeWriter, ReadTextFile), not after every line.
constexpr std::chrono::milliseconds kRecordingSaveEvery{10000};

struct Reading {
    // The files the options ask for, as sinks.
    explicit Reading(const HostOptions& options);
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    std::vector<ReadLineSink> sinks;
    // When set (the skimmer, which puts every signal's lines in time
    // order), the lines for --text go here in place of the file.
    ReadLineSink text_via;
    std::optional<ReadTextFile> text_file;  // --text
    std::optional<ReadTextFile> hour_files; // --tape-dir: beside each hour's tape
    std::shared_ptr<LineReader> reader;     // made by start()

    // Each line the reader reads goes here.
    void hand_on(const ReadLine& line) const {
        for (const ReadLineSink& sink : sinks) sink(line);
    }
    // Makes the reader, which hands every line to hand_on; null when no
    // sink wants them.
    void start();
    // After the tape's last line: everything read is handed on. The first
    // write error of the text files, if any.
    std::optional<std::string> finish();
};

}  // namespace host
