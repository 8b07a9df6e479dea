#pragma once
// The network's rules for a station that reports what it heard, kept on a
// clock that the caller hands in (so that they are tested without waiting):
//   - each call at most once in five minutes, and, heard again where it
//     was (the network asks for as few records as will do), once an hour;
//   - a datagram at most every five minutes, unless it is full;
//   - the send times fall at random seconds, never on the clock's minute
//     (where every station's timer would otherwise meet);
//   - the templates in the first three datagrams, and then hourly;
//   - a datagram never over kMaxDatagramBytes.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "station/reports/report_datagram.h"

namespace host {

class ReceptionReports {
public:
    static constexpr int64_t kCallIntervalS = 300;
    static constexpr int64_t kUnchangedCallIntervalS = 3600;
    // A call heard this close to where it was reported has not moved (a
    // Hell signal is 250 to 500 Hz wide).
    static constexpr int64_t kSameFrequencyHz = 500;
    static constexpr int64_t kDatagramIntervalS = 300;
    // Up to this much later than five minutes, at random.
    static constexpr int64_t kDatagramJitterS = 60;
    // The first datagram goes this soon after the start, at random within
    // the jitter: none has gone before it.
    static constexpr int64_t kFirstDatagramS = 15;
    static constexpr int kTemplateDatagrams = 3;
    static constexpr int64_t kTemplateIntervalS = 3600;
    // A send time this close to a whole minute is moved on by this much.
    static constexpr int64_t kMinuteMarginS = 2;

    // `seed` picks the session's observation domain and the send times;
    // `now_s` is the start, UTC seconds.
    ReceptionReports(ReceiverRecord receiver, uint32_t seed, int64_t now_s);

    // A call heard; false when it was reported less than five minutes ago,
    // or less than an hour ago on the same frequency (and is dropped). A spot that would overfill the waiting datagram
    // sends that one at once, full.
    bool heard(const SenderRecord& spot, int64_t now_s);
    // The datagrams to send now, in order.
    std::vector<std::vector<uint8_t>> due(int64_t now_s);
    // At the end: everything still waiting.
    std::vector<std::vector<uint8_t>> flush(int64_t now_s);
    // When due() will next have something (INT64_MAX while nothing waits).
    int64_t next_due_s() const;
    uint32_t observation_domain() const { return domain_; }

private:
    bool templates_due(int64_t now_s) const;
    std::vector<uint8_t> make_datagram(int64_t now_s);
    int64_t next_send_time(int64_t from_s, int64_t at_least_s);

    ReceiverRecord receiver_;
    std::mt19937 random_;
    uint32_t domain_ = 0;
    int64_t next_send_s_ = 0;
    int datagrams_sent_ = 0;
    int64_t templates_sent_s_ = 0;
    uint32_t records_sent_ = 0;
    std::vector<SenderRecord> waiting_;
    std::vector<std::vector<uint8_t>> full_;
    struct Reported {
        int64_t at_s;
        uint32_t frequency_hz;
    };
    std::map<std::string, Reported> reported_;  // each call's last report
};

}  // namespace host
