#pragma once
// Stand-in Hell stations for the reader: text keyed in the program's own
// font or in a 14-row console font that Debian ships (fixed pitch, or each
// glyph trimmed to its ink and spaced by one column), with the sender's
// clock off by some ppm, over white noise at a given SNR (the tone's power
// over the noise's power in 2500 Hz), at the transmitter's 21446 samples a
// second.
#include <cstdint>
#include <string>
#include <vector>

namespace hell {

struct StationFont {
    std::string name;
    // For each character of the program's set (in its order) the columns
    // as sent, 14 values each, bit k the k-th value (bottom row first).
    std::vector<std::vector<uint16_t>> glyphs;
    int space_columns = 7;
};

// The program's own font, 7 columns a character.
StationFont own_station_font();
// /usr/share/consolefonts/NAME.psf.gz: fixed pitch (its 8-column cells) or
// proportional (ink, one blank column after; a space 5 columns). A font of
// 14 rows is sent as it is; one of 12 to 16 rows is set in 14 (its ink
// centred, or its lowest rows cut off where it spans more).
StationFont console_station_font(const std::string& name, bool proportional);
// /usr/share/fonts/X11/misc/NAME.pcf.gz, an X11 bitmap font, set in 14 rows
// the same way: fixed pitch (each glyph's advance) or proportional.
StationFont x11_station_font(const std::string& name, bool proportional);

struct Conditions {
    double snr_db = 100;  // 100 and more: no noise
    double ppm = 0;       // the sender's clock runs this much fast
    double amplitude = 8000;
    // The tone's amplitude the SNR is reckoned from; 0: `amplitude` (a
    // station sending nothing over the noise another's SNR would have).
    double noise_reference = 0;
    uint32_t seed = 1;
    // Blank values sent before the text, to start it anywhere in a column.
    int late_values = 0;
    // A pre-amble as some programs send before the text: this many columns
    // of dots, a dot (two values at the middle of the column) every other
    // column.
    int preamble_columns = 0;
    // Fading: the tone's amplitude falls and rises again by up to this many
    // dB, slowly (a cosine over `fade_period_s`); the SNR is reckoned from
    // the unfaded tone.
    double fade_db = 0;
    double fade_period_s = 10;
};

// `text` as the station sends it, with a second of silence before and after.
std::vector<int16_t> station_audio(const StationFont& font, const std::string& text, const Conditions& c);

// Random words of the program's character set (the tune-up block aside),
// 2 to 7 characters, one space between, `characters` in all.
std::string random_text(size_t characters, uint32_t seed);

// The characters' edit distance (insertions, deletions, substitutions).
size_t edit_distance(const std::string& a, const std::string& b);

}  // namespace hell
