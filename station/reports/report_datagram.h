#pragma once
// The reception-report network's datagram: an IPFIX message (RFC 7011) with
// the network's own information elements under its enterprise number. Each
// datagram holds the receiver's record (who heard: call, locator, software)
// and the senders' records (who was heard: call, frequency, mode, how the
// report was made, when); the templates that describe both records go in
// front of them when asked for.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

namespace ipfix {

constexpr uint16_t kVersion = 10;              // IPFIX
constexpr uint32_t kEnterpriseNumber = 30351;  // the network's private enterprise number
constexpr uint16_t kTemplateSetId = 2;
constexpr uint16_t kOptionsTemplateSetId = 3;
// The template ids the network's collector knows the records by; each data
// set's id is its template's.
constexpr uint16_t kReceiverTemplateId = 0x9992;  // an options template
constexpr uint16_t kSenderTemplateId = 0x9993;
// The network's information elements (enterprise-specific: sent with the
// high bit set and followed by the enterprise number).
constexpr uint16_t kSenderCallsign = 1;
constexpr uint16_t kReceiverCallsign = 2;
constexpr uint16_t kReceiverLocator = 4;
constexpr uint16_t kFrequency = 5;          // Hz, 4 bytes
constexpr uint16_t kDecodingSoftware = 8;
constexpr uint16_t kMode = 10;
constexpr uint16_t kInformationSource = 11;  // 1 byte
// IANA's own element: the spot's time, seconds since 1970 UTC, 4 bytes.
constexpr uint16_t kFlowStartSeconds = 150;
constexpr uint16_t kEnterpriseBit = 0x8000;
constexpr uint16_t kVariableLength = 0xFFFF;
constexpr size_t kHeaderBytes = 16;
// A string of variable length in its short form: one length byte, then up
// to 254 bytes.
constexpr size_t kMaxStringBytes = 254;

// informationSource: the call was taken from decoded text automatically.
constexpr uint8_t kAutomaticallyExtracted = 1;

}  // namespace ipfix

// The mode as ADIF names it.
inline constexpr const char* kReportMode = "HELL";

// The largest datagram sent: under a typical path MTU (1500 bytes) with
// room for the IP and UDP headers and a tunnel, so that it is never
// fragmented.
constexpr size_t kMaxDatagramBytes = 1400;

struct ReceiverRecord {
    std::string call;
    std::string locator;
    std::string software;
};

struct SenderRecord {
    std::string call;
    uint32_t frequency_hz = 0;
    int64_t heard_s = 0;  // UTC seconds
};

// The header's counters: when the datagram is made, how many data records
// went before it in this session, and the session's random id.
struct DatagramHeader {
    uint32_t export_time_s = 0;
    uint32_t sequence = 0;
    uint32_t observation_domain = 0;
};

// One datagram. Strings longer than the short form holds are cut.
std::vector<uint8_t> report_datagram(const DatagramHeader& header, const ReceiverRecord& receiver,
                                     const std::vector<SenderRecord>& senders, bool with_templates);

// The bytes a datagram takes, without making it.
size_t report_datagram_bytes(const ReceiverRecord& receiver, const std::vector<SenderRecord>& senders,
                             bool with_templates);

}  // namespace host
