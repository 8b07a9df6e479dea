/*
 * Carries a text through the whole receive path: synthesized audio goes to a WAV file, comes back
 * resampled in blocks, becomes envelope steps and then characters, which can be scored against
 * what was sent.
 */
#include "reader/reading_check.h"

#include "host/audio/wav_input.h"
#include "receive/band.h"
#include "station/reader/character_reader.h"
#include "station/reader/tone_envelope.h"
#include "station/tuning/tuning.h"
#include "support/wav_file.h"

namespace readercheck {

Reading read_station(const hell::StationFont& font, const std::string& text, const hell::Conditions& c,
                     const std::filesystem::path& scratch) {
    const std::filesystem::path wav = scratch / "station.wav";
    support::write_wav(wav, hell::station_audio(font, text, c), 21446);
    host::WavInputJack jack(wav.string());
    host::ToneEnvelope envelope(kRxRate, host::Tuning::kReceiverToneHz);
    // Seconds times samples a second over samples a step: 14/245 s, about 57 ms, counted in
    // envelope steps.
    host::CharacterReader reader(14.0 / 245.0 * kRxRate / host::ToneEnvelope::kStepSamples);
    std::vector<float> block(1024), steps;
    Reading r;
    while (!jack.exhausted()) {
        jack.read(kRxRate, block.data(), block.size());
        // Emptied for each block, so that no step reaches the reader twice.
        steps.clear();
        envelope.feed(block.data(), block.size(), steps);
        reader.feed(steps.data(), steps.size());
    }
    reader.finish();
    for (const host::ReadCharacter& ch : reader.take()) {
        r.text += ch.ch;
        r.confidence.push_back(ch.confidence);
    }
    // What the station sent has no space at either end.
    while (!r.text.empty() && r.text.front() == ' ') {
        // Text and confidence shrink together, so index i means the same character in both.
        r.text.erase(r.text.begin());
        r.confidence.erase(r.confidence.begin());
    }
    while (!r.text.empty() && r.text.back() == ' ') {
        r.text.pop_back();
        r.confidence.pop_back();
    }
    return r;
}

double error_rate(const std::string& sent, const std::string& read) {
    // Can pass 1: "AB" read as "ABXYZ" gives 3/2. Empty `sent` gives 0 whatever was read.
    return sent.empty() ? 0 : double(hell::edit_distance(sent, read)) / double(sent.size());
}

}  // namespace readercheck
