// The reader's benchmark: random text of the program's character set from
// stand-in stations, through the terminal's own receiving (--decode, each
// recording's FILE.txt beside its tape), scored by edit distance over the
// length of the text sent (kept in FILE.sent beside the recording); and how
// fast the reader alone reads the audio the card takes, on one core.
//
//   reader-bench [--minutes M] [--folder DIR] [--exe PATH] [--speed-only 1] [--calls 1] [--direct 1]
//                [--validation 1]
//
// --validation 1 makes the table of other held-out faces instead (other
// weights and slants of the held-out sizes, and clR8x13), which the work on
// the reader is checked on but not tuned to: a guard against fitting it to
// the table's faces.
//
// --speed-only 1 times the reader alone over the recordings already in DIR
// (of an earlier run), the best of five rounds, for a steadier figure and
// for a profiler.
//
// --direct 1 reads the recordings already in DIR with the reader alone,
// straight from the card's samples, and gives each one's character error
// rate (what was read in NAME.read): a quicker look than the whole run.
//
// --calls 1 measures the call signs heard instead: 200 sendings of
// "DE CALL CALL" in the program's own font at +3 dB (each a random call of
// an amateur call sign's shape), and 10 hours of the noise alone that a +3 dB
// station has over it, through --decode --calls.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/wav_input.h"
#include "receive/band.h"
#include "station/reader/character_reader.h"
#include "station/reader/tone_envelope.h"
#include "station/tuning/tuning.h"
#include "support/hell_station.h"
#include "support/wav_file.h"

namespace fs = std::filesystem;

namespace {

struct Point {
    std::string name;  // the recording's file name, without .wav
    hell::StationFont font;
    double snr_db;
    double ppm;
    bool unseen;  // a font the reader's bank was not built on
    std::string sent;
};

std::string read_text_file(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line.substr(line.rfind('\t') + 1);
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// A digest of what the reader read: each character, where and how surely,
// so that a change meant to make it faster can be seen to change nothing.
void digest(uint64_t& hash, const std::vector<host::ReadCharacter>& read) {
    for (const host::ReadCharacter& c : read) {
        uint64_t bits[3] = {0, uint64_t(uint8_t(c.ch)), 0};
        std::memcpy(&bits[0], &c.at, sizeof c.at);
        std::memcpy(&bits[2], &c.confidence, sizeof c.confidence);
        for (uint64_t b : bits) hash = (hash ^ b) * 0x100000001b3ull;
    }
}

// Seconds of the reader alone over the card's samples of `wav`; what it
// read into `text` when given.
double reading_seconds(const fs::path& wav, double* audio_seconds, uint64_t* hash, std::string* text = nullptr) {
    host::WavInputJack jack(wav.string());
    std::vector<float> samples;
    std::vector<float> block(4096);
    while (!jack.exhausted()) {
        jack.read(kRxRate, block.data(), block.size());
        samples.insert(samples.end(), block.begin(), block.end());
    }
    *audio_seconds = double(samples.size()) / kRxRate;
    const auto t0 = std::chrono::steady_clock::now();
    host::ToneEnvelope envelope(kRxRate, host::Tuning::kReceiverToneHz);
    host::CharacterReader reader(14.0 / 245.0 * kRxRate / host::ToneEnvelope::kStepSamples);
    std::vector<float> steps;
    size_t read = 0;
    for (size_t at = 0; at < samples.size(); at += block.size()) {
        steps.clear();
        envelope.feed(samples.data() + at, std::min(block.size(), samples.size() - at), steps);
        reader.feed(steps.data(), steps.size());
        const std::vector<host::ReadCharacter> taken = reader.take();
        digest(*hash, taken);
        read += taken.size();
        if (text)
            for (const host::ReadCharacter& c : taken) *text += c.ch;
    }
    reader.finish();
    const std::vector<host::ReadCharacter> taken = reader.take();
    digest(*hash, taken);
    read += taken.size();
    if (text)
        for (const host::ReadCharacter& c : taken) *text += c.ch;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (read == 0) std::fprintf(stderr, "reader-bench: nothing read from %s\n", wav.c_str());
    return s;
}

// Runs `exe --decode` over `wavs` with --calls into `calls`; false when it
// fails.
bool decode(const std::string& exe, const std::vector<fs::path>& wavs, const fs::path& calls, const fs::path& log) {
    std::string command = "'" + exe + "' --decode";
    for (const fs::path& w : wavs) command += " '" + w.string() + "'";
    if (!calls.empty()) command += " --calls '" + calls.string() + "' --dial 14063000";
    command += " > '" + log.string() + "' 2>&1";
    return std::system(command.c_str()) == 0;
}

// The calls in a --calls file, by their field.
std::vector<std::string> calls_in(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string time, dial, call;
        if (std::getline(fields, time, '\t') && std::getline(fields, dial, '\t') && std::getline(fields, call, '\t'))
            out.push_back(call);
    }
    return out;
}

int measure_calls(const std::string& exe, const fs::path& folder) {
    fs::create_directories(folder);
    std::mt19937 random(77);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto letter = [&] { return letters[random() % letters.size()]; };
    std::set<std::string> sent;
    std::vector<fs::path> wavs;
    for (int file = 0; file < 4; ++file) {
        std::string text;
        for (int n = 0; n < 50; ++n) {
            std::string call;
            for (int i = 0, k = 1 + int(random() % 2); i < k; ++i) call += letter();
            call += char('0' + random() % 10);
            for (int i = 0, k = 1 + int(random() % 3); i < k; ++i) call += letter();
            sent.insert(call);
            text += "DE " + call + " " + call + "  ";
        }
        hell::Conditions c;
        c.snr_db = 3;
        c.seed = uint32_t(100 + file);
        wavs.push_back(folder / ("calls" + std::to_string(file) + ".wav"));
        support::write_wav(wavs.back(), hell::station_audio(hell::own_station_font(), text, c), 21446);
    }
    const fs::path calls = folder / "calls.txt", noise_calls = folder / "noise-calls.txt";
    fs::remove(calls);
    fs::remove(noise_calls);
    if (!decode(exe, wavs, calls, folder / "calls.out")) {
        std::fprintf(stderr, "reader-bench: %s failed; see %s\n", exe.c_str(), (folder / "calls.out").c_str());
        return 1;
    }
    std::set<std::string> heard, wrong;
    for (const std::string& call : calls_in(calls)) (sent.count(call) ? heard : wrong).insert(call);
    std::printf("DE CALL CALL at +3 dB: %zu of %zu calls heard (%.1f %%), %zu calls heard that were not sent\n",
                heard.size(), sent.size(), 100.0 * double(heard.size()) / double(sent.size()), wrong.size());
    for (const std::string& call : wrong) std::printf("  not sent: %s\n", call.c_str());
    // Ten hours of noise alone, an hour a recording: spaces keyed as nothing.
    std::vector<fs::path> noise;
    for (int hour = 0; hour < 10; ++hour) {
        hell::Conditions c;
        c.snr_db = 3;
        c.noise_reference = c.amplitude;
        c.seed = uint32_t(200 + hour);
        noise.push_back(folder / ("noise" + std::to_string(hour) + ".wav"));
        support::write_wav(noise.back(), hell::station_audio(hell::own_station_font(), std::string(9000, ' '), c), 21446);
    }
    if (!decode(exe, noise, noise_calls, folder / "noise.out")) {
        std::fprintf(stderr, "reader-bench: %s failed; see %s\n", exe.c_str(), (folder / "noise.out").c_str());
        return 1;
    }
    for (const fs::path& w : noise) fs::remove(w);
    std::printf("noise alone, 10 hours: %zu calls heard\n", calls_in(noise_calls).size());
    return 0;
}

// The character error rate of the reader alone on each recording in
// `folder` that has its NAME.sent beside it (of an earlier run), read
// straight from the card's samples rather than through --decode (what was
// read goes to NAME.read): a quick look while the reader is worked on.
int read_directly(const fs::path& folder) {
    std::vector<fs::path> wavs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".wav" && fs::exists(fs::path(entry.path()).replace_extension(".sent")))
            wavs.push_back(entry.path());
    std::sort(wavs.begin(), wavs.end());
    std::vector<double> cer(wavs.size());
    std::vector<size_t> length(wavs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::min(8u, std::thread::hardware_concurrency())); ++t)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < wavs.size();) {
                std::ifstream in{fs::path(wavs[i]).replace_extension(".sent")};
                std::string sent;
                std::getline(in, sent);
                std::string text;
                double audio = 0;
                uint64_t hash = 0;
                reading_seconds(wavs[i], &audio, &hash, &text);
                const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
                text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
                std::ofstream{fs::path(wavs[i]).replace_extension(".read")} << text << "\n";
                length[i] = sent.size();
                cer[i] = sent.empty() ? 0 : double(hell::edit_distance(sent, text)) / double(sent.size());
            }
        });
    for (std::thread& w : workers) w.join();
    double sum = 0;
    for (size_t i = 0; i < wavs.size(); ++i) {
        std::printf("%-24s %8zu %6.2f%%\n", wavs[i].stem().c_str(), length[i], 100 * cer[i]);
        sum += cer[i];
    }
    if (!wavs.empty()) std::printf("mean %.2f%%\n", 100 * sum / double(wavs.size()));
    return wavs.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 10;
    fs::path folder = fs::temp_directory_path() / "zavuziza-reader-bench";
    std::string exe = ZAVUZIZA_EXE;
    bool speed_only = false, calls = false, direct = false, validation = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--minutes")
            minutes = std::atof(argv[i + 1]);
        else if (a == "--folder")
            folder = argv[i + 1];
        else if (a == "--exe")
            exe = argv[i + 1];
        else if (a == "--speed-only")
            speed_only = std::string(argv[i + 1]) == "1";
        else if (a == "--calls")
            calls = std::string(argv[i + 1]) == "1";
        else if (a == "--direct")
            direct = std::string(argv[i + 1]) == "1";
        else if (a == "--validation")
            validation = std::string(argv[i + 1]) == "1";
        else {
            std::fprintf(stderr, "usage: reader-bench [--minutes M] [--folder DIR] [--exe PATH] [--speed-only 1] [--calls 1] [--direct 1] [--validation 1]\n");
            return 2;
        }
    }
    if (!(minutes > 0) || minutes > 600) {
        std::fprintf(stderr, "reader-bench: --minutes from more than 0 to 600\n");
        return 2;
    }
    if (calls) return measure_calls(exe, folder);
    if (direct) return read_directly(folder);
    if (speed_only) {
        // The best of five rounds: the machine's other work only slows one.
        double audio = 0, best = 0;
        uint64_t hash = 0;
        std::vector<fs::path> wavs;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".wav") wavs.push_back(entry.path());
        std::sort(wavs.begin(), wavs.end());
        for (int round = 0; round < 5; ++round) {
            double round_audio = 0, wall = 0;
            hash = 0xcbf29ce484222325ull;
            for (const fs::path& wav : wavs) {
                double a = 0;
                wall += reading_seconds(wav, &a, &hash);
                round_audio += a;
            }
            audio = round_audio;
            if (wall > 0) best = std::max(best, round_audio / wall);
        }
        if (audio == 0) {
            std::fprintf(stderr, "reader-bench: no recordings in %s\n", folder.c_str());
            return 1;
        }
        std::printf("reading speed: %.0f s of audio, at best %.0fx real time on one core (what was read: %016llx)\n", audio,
                    best, (unsigned long long)hash);
        return 0;
    }
    fs::create_directories(folder);
    // The program's own transmitter sends 2.5 characters a second.
    const size_t characters = size_t(minutes * 60 * 2.5);
    std::vector<Point> points;
    uint32_t seed = 1;
    // Stand-in stations, every glyph trimmed to its ink, of faces the
    // reader's bank is built on.
    const auto add = [&](const std::string& name, const hell::StationFont& font, bool unseen) {
        for (double snr : {6.0, 3.0, 0.0}) {
            const double ppm = (seed % 2) ? 300 : -300;
            points.push_back({name + "_" + std::to_string(int(snr)), font, snr, ppm, unseen, {}});
            ++seed;
        }
    };
    if (validation) {
        // Held out as well, and not in the table above: the same sizes in
        // other weights and slants, and a face of a size the bank lacks.
        add("x11-7x14B", hell::x11_station_font("7x14B", true), true);
        add("x11-8x13B", hell::x11_station_font("8x13B", false), true);
        add("x11-9x15B", hell::x11_station_font("9x15B", true), true);
        add("x11-clR8x13", hell::x11_station_font("clR8x13", false), true);
        add("x11-6x13B", hell::x11_station_font("6x13B", true), true);
        add("x11-8x13O", hell::x11_station_font("8x13O", false), true);
        add("x11-7x13O", hell::x11_station_font("7x13O", true), true);
    } else {
        for (double snr : {6.0, 3.0, 0.0, -3.0})
            points.push_back({"own" + std::to_string(int(snr)), hell::own_station_font(), snr, 0, false, {}});
        for (const char* font : {"Lat15-Terminus14", "Lat15-TerminusBold14", "Lat15-VGA14", "Lat15-Fixed14"})
            add(font, hell::console_station_font(font, true), false);
        // Held out: faces the bank was not built on (nor their sizes in another
        // weight or slant), X11 bitmap faces of 13 to 15 pixels and console
        // fonts of 13 and 15 rows, set in 14 rows; some proportional, some at
        // their fixed pitch.
        add("x11-6x13", hell::x11_station_font("6x13", true), true);
        add("x11-7x13B", hell::x11_station_font("7x13B", false), true);
        add("x11-7x14", hell::x11_station_font("7x14", true), true);
        add("x11-8x13", hell::x11_station_font("8x13", false), true);
        add("x11-9x15", hell::x11_station_font("9x15", true), true);
        add("Lat15-Fixed13", hell::console_station_font("Lat15-Fixed13", true), true);
        add("Lat15-Fixed15", hell::console_station_font("Lat15-Fixed15", false), true);
        add("x11-clR7x14", hell::x11_station_font("clR7x14", true), true);
        add("x11-clB8x13", hell::x11_station_font("clB8x13", false), true);
    }
    std::vector<std::string> args = {exe, "--decode"};
    for (Point& p : points) {
        p.sent = hell::random_text(characters, seed++);
        hell::Conditions c;
        c.snr_db = p.snr_db;
        c.ppm = p.ppm;
        c.seed = seed;
        const fs::path wav = folder / (p.name + ".wav");
        support::write_wav(wav, hell::station_audio(p.font, p.sent, c), 21446);
        std::ofstream(folder / (p.name + ".sent")) << p.sent << "\n";
        args.push_back(wav.string());
    }
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
    command += "> " + (folder / "decode.out").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "reader-bench: %s failed; see %s\n", exe.c_str(), (folder / "decode.out").c_str());
        return 1;
    }
    std::printf("%-34s %-7s %6s %6s %8s %7s\n", "station", "bank", "SNR", "ppm", "chars", "CER");
    for (const Point& p : points) {
        const std::string read = read_text_file(folder / (p.name + ".txt"));
        const double cer = double(hell::edit_distance(p.sent, read)) / double(p.sent.size());
        std::printf("%-34s %-7s %+5.0f %+6.0f %8zu %6.2f%%\n", p.font.name.c_str(), p.unseen ? "unseen" : "built",
                    p.snr_db, p.ppm, p.sent.size(), 100 * cer);
    }
    double audio = 0, wall = 0;
    for (const Point& p : points) {
        double a = 0;
        uint64_t hash = 0;
        wall += reading_seconds(folder / (p.name + ".wav"), &a, &hash);
        audio += a;
    }
    std::printf("reading speed: %.0f s of audio in %.3f s on one core, %.0fx real time\n", audio, wall, audio / wall);
    std::printf("tapes and texts in %s\n", folder.c_str());
    return 0;
}
