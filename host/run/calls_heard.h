#pragma once
// What the station does with the calls heard in the reader's lines: writes
// them to --calls, says on standard error and in the window's title when
// one of --alert's is heard, and hands them to the reception reports
// (--report). It takes the reader's lines as a ReadLineSink.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "station/reader/call_log.h"
#include "station/reader/call_signs.h"
#include "station/reports/report_sender.h"

namespace host {

struct CallsHeardSettings {
    std::string calls_file;                   // empty: none written
    std::vector<std::string> alert_calls;     // base calls, W1AW for DL/W1AW/P
    std::optional<int64_t> dial_hz;           // --dial: for lines without a rig's dial
    std::optional<ReportSettings> report;     // --report
};

class CallsHeard {
public:
    // `title` shows an alert in the window's title (nullptr: no window).
    // Throws HostError when the calls file cannot be opened.
    CallsHeard(const CallsHeardSettings& settings, std::ostream& err, std::function<void(const std::string&)> title);

    // Any one thread: the reader's.
    void line(const ReadLine& line);
    ReadLineSink sink() {
        return [this](const ReadLine& l) { line(l); };
    }

    // Whether the settings ask for anything at all.
    static bool wanted(const CallsHeardSettings& settings) {
        return !settings.calls_file.empty() || !settings.alert_calls.empty() || settings.report;
    }

private:
    CallsHeardSettings settings_;
    std::ostream& err_;
    std::function<void(const std::string&)> title_;
    CallSignSpotter spotter_;
    std::unique_ptr<CallLog> log_;
    bool log_failing_ = false;
    std::unique_ptr<ReportSender> reports_;
};

// "W1AW,DL1ABC": the calls, upper case; throws HostError naming one without
// a call's shape.
std::vector<std::string> alert_calls(const std::string& text);

}  // namespace host
