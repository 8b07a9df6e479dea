#include "host/run/decode_skim.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <vector>

#include "host/audio/wav_input.h"
#include "host/host_error.h"
#include "host/run/decode_job.h"
#include "host/run/power_on.h"
#include "host/run/reading.h"
#include "host/run/skim_arguments.h"
#include "host/run/skimmer.h"
#include "station/reader/glyph_bank.h"
#include "station/reader/read_text_file.h"
#include "station/tape/tape_time.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The samples taken from the file at a time.
constexpr size_t kBlockSamples = 8192;

// One recording skimmed: 0, else why it was refused.
std::optional<std::string> skim_file(const std::string& input, const HostOptions& options, void (*program)(),
                                     ReadTextFile* text, std::ostream& out, std::ostream& err) {
    DecodeJob job;
    job.input = input;
    std::error_code ec;
    job.input_path = fs::absolute(input, ec);
    if (std::string why = probe(job); !why.empty()) return why;
    std::optional<int64_t> origin;
    if (const std::optional<std::chrono::sys_seconds> bext = bext_origin(job.input_path.string()))
        origin = tape_moment(*bext);
    if (!origin) origin = options.start_time_ns;
    if (!origin) return "its tapes are named by UTC hour, and it has no time of its own: give --start-time";

    SkimSettings settings;
    settings.max_receivers = options.skim_max;
    settings.tape_dir = fs::absolute(options.tape_dir, ec).string();
    settings.origin_ns = *origin;
    settings.source = job.input_path.string();
    settings.pc_arguments = skim_pc_arguments(options);
    // The calls heard: every receiver appends to the one file, a line a
    // write, as --decode's PCs do.
    if (!options.calls_file.empty())
        settings.pc_arguments.push_back("--calls=" + fs::absolute(options.calls_file, ec).string());
    if (options.dial_hz) settings.pc_arguments.push_back("--dial=" + std::to_string(*options.dial_hz));
    if (text) settings.text = [text](const ReadLine& line) { text->line(line); };
    // Every line comes from a receiver: each goes into the text in its
    // place in time, however far a receiver falls behind the others.
    settings.text_from_receivers = true;
    // A receiver as this executable's start would run it, on the standard
    // output and error the copy was handed.
    if (program)
        settings.receive_in_copy = [program](std::vector<std::string>& args) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            return power_on(int(args.size()), argv.data(), program, std::cout, std::cerr);
        };
    // The reader's shapes, which every receiver's reader would make.
    settings.prepare_copies = [] { glyph_bank(); };
    const auto began = std::chrono::steady_clock::now();
    int failed = 0, started = 0;
    try {
        // Read on this thread: with no other, each receiver is a copy of
        // this process, not the executable started again.
        WavInputJack jack(job.input_path.string(), /*say_unsized=*/false, /*read_ahead=*/false);
        Skimmer skimmer(settings, err);
        std::vector<float> block(kBlockSamples);
        while (!jack.exhausted()) {
            jack.read(Skimmer::kRateHz, block.data(), block.size());
            skimmer.feed(Skimmer::kRateHz, block.data(), block.size());
        }
        failed = skimmer.finish();
        started = skimmer.receivers_started();
    } catch (const HostError& e) {
        return e.what();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    out << input << ": " << started << (started == 1 ? " signal" : " signals") << " received, tapes in "
        << settings.tape_dir << ", " << fixed_point(job.seconds, 1) << " s of audio in " << fixed_point(wall, 1)
        << " s\n";
    if (failed > 0) return std::to_string(failed) + " of its receivers failed";
    return std::nullopt;
}

}  // namespace

int run_decode_skim(const HostOptions& options, void (*program)(), std::ostream& out, std::ostream& err) {
    int status = 0;
    // Every file's signals into --text, each file's in time order.
    std::optional<ReadTextFile> text;
    if (!options.text_file.empty())
        text.emplace(ReadTextFile::Target{options.text_file, {}}, false, false, kRecordingSaveEvery);
    for (const std::string& input : options.decode) {
        if (std::optional<std::string> why = skim_file(input, options, program, text ? &*text : nullptr, out, err)) {
            err << "zavuziza: " << input << ": refused: " << *why << '\n';
            status = 2;
        }
    }
    if (text) text->finish();
    if (text && text->error()) status = 2;
    return status;
}

}  // namespace host
