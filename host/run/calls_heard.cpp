/*
 * Takes each line from the reader, lets the spotter find the calls in it, and passes each call to
 * the log, the alerts and the reception reports, in that order. The three are independent: a
 * failed log write holds up neither an alert nor a report. The log and the report sender exist
 * only when the settings ask for them, so their pointers double as switches.
 */
#include "host/run/calls_heard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/host_error.h"

namespace host {

namespace {

// A spot's time: the line's, when it is UTC; a recording's time from its
// start says nothing of the day, so the time it was read stands for it.
int64_t spot_time_s(TapeTime t) {
    if (!t.relative) return t.ns / 1'000'000'000;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CallsHeard::CallsHeard(const CallsHeardSettings& settings, std::ostream& err,
                       std::function<void(const std::string&)> title)
    : settings_(settings), err_(err), title_(std::move(title)) {
    // Opened here rather than at the first call, so that a bad path is refused at construction.
    if (!settings_.calls_file.empty()) {
        try {
            log_ = std::make_unique<CallLog>(settings_.calls_file);
        } catch (const CallLogError& e) {
            throw HostError(std::string("--calls ") + e.what());
        }
    }
    if (settings_.report) reports_ = std::make_unique<ReportSender>(*settings_.report, err_);
}

void CallsHeard::line(const ReadLine& line) {
    for (const CallHeard& heard : spotter_.heard(line)) {
        if (log_) {
            const std::string why = log_->write(call_log_line(heard, settings_.dial_hz));
            // Said once, until a line goes in again.
            if (!why.empty() && !log_failing_) err_ << "--calls " << why << '\n';
            log_failing_ = !why.empty();
        }
        // Alerts compare base calls, so W1AW in the list also matches DL/W1AW/P, while the message
        // shows the call as heard.
        const std::string base = base_call(heard.call);
        if (std::find(settings_.alert_calls.begin(), settings_.alert_calls.end(), base) != settings_.alert_calls.end()) {
            const std::string said = "heard " + heard.call + " at " + iso8601_text(heard.time);
            err_ << said << '\n';
            if (title_) title_(said);
        }
        // The line's own dial wins over --dial; with neither, or without a tone, nothing is
        // reported.
        const std::optional<int64_t> dial = heard.dial_hz ? heard.dial_hz : settings_.dial_hz;
        if (reports_ && dial && heard.tone_hz) {
            // A dial of 14070000 and a tone of 1000.4 give 14071000. The range check then keeps
            // the cast to 32 bits from wrapping.
            const int64_t hz = *dial + std::llround(*heard.tone_hz);
            if (hz > 0 && hz <= int64_t(UINT32_MAX)) reports_->heard(heard.call, uint32_t(hz), spot_time_s(heard.time));
        }
    }
}

std::vector<std::string> alert_calls(const std::string& text) {
    std::vector<std::string> calls;
    size_t from = 0;
    // With <=, the empty piece after a trailing comma, or an empty text, still goes through the
    // shape check; the step past the last piece then ends the loop.
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        std::string call = text.substr(from, comma - from);
        std::transform(call.begin(), call.end(), call.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (!has_call_sign_shape(call))
            throw HostError("--alert " + text + ": \"" + call +
                            "\" is not a call sign (prefix, digit, suffix, like W1AW or DL/W1AW/P), and calls are "
                            "separated by commas alone");
        // Stored as base calls because line() looks up base calls.
        calls.push_back(base_call(call));
        from = comma + 1;
    }
    return calls;
}

}  // namespace host
