/*
 * Joins dial, mode and trouble notes into one text, empty when none apply.
 */
#include "station/rig/rig_status.h"

#include <cstdio>

namespace host {

std::string RigStatus::title() const {
    std::string t;
    if (attached && dial_hz > 0) {
        // 14063000 -> "14.063.000", as a rig's display groups it.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.0f", dial_hz);
        std::string d(digits), grouped;
        for (size_t i = 0; i < d.size(); ++i) {
            // Digits still to come decide the dot: in 14063000 six remain at i = 2, three at i =
            // 5.
            if (i > 0 && (d.size() - i) % 3 == 0) grouped += '.';
            grouped += d[i];
        }
        t = grouped;
        if (!mode.empty() && mode != "-") t += " " + mode;
    }
    if (attached && !answering) t += t.empty() ? "rig not answering" : " (rig not answering)";
    // Unlike the note above, these two do not need `attached`, so they show with only a PTT line.
    if (timed_out) t += t.empty() ? "TX timed out" : " - TX timed out";
    if (keying_lost) t += t.empty() ? "not keying" : " - not keying";
    return t;
}

}  // namespace host
