/*
 * Turns run options into command-line arguments for a receiver's PC, and the skimmer's signals
 * into labels for the waterfall.
 */
#include "host/run/skim_arguments.h"

#include <cstdio>

#include "host/run/decode_job.h"

namespace host {

std::vector<std::string> skim_pc_arguments(const HostOptions& options) {
    std::vector<std::string> args;
    char version[16];
    // The minor number is padded to two digits: 4 and 5 give "4.05".
    std::snprintf(version, sizeof version, "%u.%02u", unsigned(options.card.version_major),
                  unsigned(options.card.version_minor));
    args.push_back(std::string("--dsp-version=") + version);
    if (options.no_card) args.push_back("--no-card");
    if (options.rx_ppm != 0) args.push_back("--rx-ppm=" + fixed_point(options.rx_ppm, 6));
    return args;
}

std::vector<WaterfallMark> marks_of(const Skimmer& skimmer) {
    std::vector<WaterfallMark> marks;
    for (const SkimmedSignal& s : skimmer.signals()) {
        char tone[32];
        // A question mark follows the tone of a signal not being received: 1200 Hz shows as
        // "1200?".
        std::snprintf(tone, sizeof tone, s.receiving ? "%.0f" : "%.0f?", s.tone_hz);
        // Its newest words, once its receiver has read a line; else its tone.
        const size_t last = s.text.find_last_not_of(' ');
        // Text of nothing but spaces counts as none, so the tone is shown.
        marks.push_back({s.tone_hz, last == std::string::npos ? std::string(tone) : s.text.substr(0, last + 1)});
    }
    return marks;
}

}  // namespace host
