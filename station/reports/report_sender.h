#pragma once
// Sends the calls heard to the reception-report network: the rules of
// ReceptionReports on the wall clock, on a thread of its own, so that a
// slow name look-up never holds up the reader. What still waits at the end
// is sent then.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "station/reports/reception_reports.h"
#include "station/reports/udp_socket.h"

namespace host {

// The network's own collector, as its developers' page names it.
inline constexpr const char* kReportCollectorHost = "report.pskreporter.info";
inline constexpr uint16_t kReportCollectorPort = 4739;

struct ReportSettings {
    ReceiverRecord receiver;  // the station's call, its locator, this software
    std::string collector_host = kReportCollectorHost;
    uint16_t collector_port = kReportCollectorPort;
};

class ReportSender {
public:
    // `err` hears of a failed send (once until one succeeds again).
    ReportSender(const ReportSettings& settings, std::ostream& err);
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // A call heard on `frequency_hz` at `heard_s` (UTC seconds).
    void heard(const std::string& call, uint32_t frequency_hz, int64_t heard_s);

private:
    void run();
    void send(const std::vector<std::vector<uint8_t>>& datagrams);

    std::ostream& err_;
    UdpSocket socket_;
    std::string collector_;
    bool failing_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    ReceptionReports reports_;  // under mutex_
    std::thread thread_;
};

}  // namespace host
