#pragma once
// Reading a stand-in station's audio as the card would take it: written to
// a WAV file at the transmitter's rate, played by the input jack at the
// receiver's rate into the reader's own detector and recognizer.
#include <filesystem>
#include <string>

#include "support/hell_station.h"

namespace readercheck {

struct Reading {
    std::string text;
    std::vector<float> confidence;
};

Reading read_station(const hell::StationFont& font, const std::string& text, const hell::Conditions& c,
                     const std::filesystem::path& scratch);

// Characters wrong for each sent, by edit distance.
double error_rate(const std::string& sent, const std::string& read);

}  // namespace readercheck
