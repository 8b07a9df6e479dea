/*
 * Decides which heard calls are reported and when their datagrams go out. heard() filters a spot
 * and puts it in waiting_; make_datagram() turns waiting_ into bytes, either early into full_ when
 * the next spot would not fit, or from due() once the send time has come. next_due_s() tells the
 * caller when to call due() again, and flush() empties both lists at the end regardless of the
 * send time.
 */
#include "station/reports/reception_reports.h"

#include <cstdlib>
#include <limits>

namespace host {

ReceptionReports::ReceptionReports(ReceiverRecord receiver, uint32_t seed, int64_t now_s)
    : receiver_(std::move(receiver)), random_(seed) {
    domain_ = uint32_t(random_());
    next_send_s_ = next_send_time(now_s, kFirstDatagramS);
}

int64_t ReceptionReports::next_send_time(int64_t from_s, int64_t at_least_s) {
    std::uniform_int_distribution<int64_t> jitter(0, kDatagramJitterS - 1);
    int64_t t = from_s + at_least_s + jitter(random_);
    const int64_t second = ((t % 60) + 60) % 60;
    // The shift of 5 seconds clears the margin from either side: second 58 becomes 3 of the next
    // minute, and second 2 becomes 7.
    if (second <= kMinuteMarginS || second >= 60 - kMinuteMarginS) t += 2 * kMinuteMarginS + 1;
    return t;
}

bool ReceptionReports::templates_due(int64_t now_s) const {
    return datagrams_sent_ < kTemplateDatagrams || now_s - templates_sent_s_ >= kTemplateIntervalS;
}

bool ReceptionReports::heard(const SenderRecord& spot, int64_t now_s) {
    // Calls reported long enough ago are forgotten, which bounds the list.
    for (auto it = reported_.begin(); it != reported_.end();)
        it = now_s - it->second.at_s >= kUnchangedCallIntervalS ? reported_.erase(it) : std::next(it);
    if (auto it = reported_.find(spot.call); it != reported_.end()) {
        const int64_t moved_hz = std::llabs(int64_t(spot.frequency_hz) - int64_t(it->second.frequency_hz));
        // Past five minutes a move of 500 Hz or more is reported again: 400 seconds later, 499 Hz
        // away is dropped and 500 Hz away is accepted.
        if (now_s - it->second.at_s < kCallIntervalS || moved_hz < kSameFrequencyHz) return false;
    }
    reported_[spot.call] = Reported{now_s, spot.frequency_hz};
    waiting_.push_back(spot);
    // The size is measured with the new spot already in the list. If it is too large, the spot is
    // taken out, the others leave as a full datagram, and the spot starts the next one.
    if (report_datagram_bytes(receiver_, waiting_, templates_due(now_s)) > kMaxDatagramBytes) {
        waiting_.pop_back();
        full_.push_back(make_datagram(now_s));
        waiting_.push_back(spot);
    }
    return true;
}

std::vector<uint8_t> ReceptionReports::make_datagram(int64_t now_s) {
    const bool templates = templates_due(now_s);
    const DatagramHeader header{uint32_t(now_s), records_sent_, domain_};
    std::vector<uint8_t> d = report_datagram(header, receiver_, waiting_, templates);
    // The receiver's record counts as well, so three spots add 4. The header was filled before
    // this, since its sequence counts only the records of earlier datagrams.
    records_sent_ += uint32_t(1 + waiting_.size());
    if (templates) templates_sent_s_ = now_s;
    ++datagrams_sent_;
    waiting_.clear();
    return d;
}

std::vector<std::vector<uint8_t>> ReceptionReports::due(int64_t now_s) {
    std::vector<std::vector<uint8_t>> out = std::move(full_);
    full_.clear();
    // A turn with nothing to say passes; the first call heard after it goes
    // at once, five minutes or more having gone by since the last datagram.
    if (now_s >= next_send_s_ && !waiting_.empty()) {
        out.push_back(make_datagram(now_s));
        next_send_s_ = next_send_time(now_s, kDatagramIntervalS);
    }
    return out;
}

std::vector<std::vector<uint8_t>> ReceptionReports::flush(int64_t now_s) {
    std::vector<std::vector<uint8_t>> out = std::move(full_);
    full_.clear();
    if (!waiting_.empty()) out.push_back(make_datagram(now_s));
    return out;
}

int64_t ReceptionReports::next_due_s() const {
    // The smallest value makes a full datagram due at once, whatever the clock says.
    if (!full_.empty()) return std::numeric_limits<int64_t>::min();
    return waiting_.empty() ? std::numeric_limits<int64_t>::max() : next_send_s_;
}

}  // namespace host
