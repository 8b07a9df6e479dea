/*
 * Writes a reception report as IPFIX bytes, high byte first: the header, the templates if asked
 * for, the receiver's set, then the senders' set. Lengths come before the content they measure, so
 * they are written as zero and overwritten once the content is there. Data records carry no field
 * names, so the order and widths written in report_datagram() must match the two field tables.
 */
#include "station/reports/report_datagram.h"

#include <algorithm>

namespace host {

namespace {

using namespace ipfix;

// A field of a template: its element, its length, and whether it is the
// network's own (followed by the enterprise number).
struct TemplateField {
    uint16_t element;
    uint16_t length;
    bool enterprise;
};

constexpr TemplateField kReceiverFields[] = {
    {kReceiverCallsign, kVariableLength, true},
    {kReceiverLocator, kVariableLength, true},
    {kDecodingSoftware, kVariableLength, true},
};

// A change here needs the same change in the sender loop of report_datagram(); a collector would
// otherwise split the records at the wrong bytes.
constexpr TemplateField kSenderFields[] = {
    {kSenderCallsign, kVariableLength, true},
    {kFrequency, 4, true},
    {kMode, kVariableLength, true},
    {kInformationSource, 1, true},
    {kFlowStartSeconds, 4, false},
};

class Bytes {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void text(const std::string& s) {
        // Cutting at 254 keeps the length in one byte and away from 255, which in IPFIX announces
        // the longer form of the length.
        const size_t n = std::min(s.size(), kMaxStringBytes);
        u8(uint8_t(n));
        out_.insert(out_.end(), s.begin(), s.begin() + long(n));
    }
    // A set: its id, then what `body` writes, padded to four bytes, with the
    // set's length filled in.
    template <typename Body>
    void set(uint16_t id, Body body) {
        const size_t start = out_.size();
        u16(id);
        u16(0);
        body();
        while ((out_.size() - start) % 4 != 0) u8(0);
        // The length covers the set's own four header bytes and its padding. The receiver's
        // template set is 4 + 6 + 3 * 8 = 34 bytes, padded to 36.
        put16(start + 2, uint16_t(out_.size() - start));
    }
    void put16(size_t at, uint16_t v) {
        out_[at] = uint8_t(v >> 8);
        out_[at + 1] = uint8_t(v);
    }
    std::vector<uint8_t>& data() { return out_; }

private:
    std::vector<uint8_t> out_;
};

template <size_t N>
void fields(Bytes& b, const TemplateField (&list)[N]) {
    for (const TemplateField& f : list) {
        // An enterprise field takes 8 bytes and a standard one 4: element 1 goes out as 0x8001
        // followed by the enterprise number, while element 150 goes out unchanged with no number
        // after it.
        b.u16(f.enterprise ? uint16_t(f.element | kEnterpriseBit) : f.element);
        b.u16(f.length);
        if (f.enterprise) b.u32(kEnterpriseNumber);
    }
}

// Times outside the 32-bit range are held at its ends instead of wrapping: -5 becomes 0.
uint32_t seconds32(int64_t s) { return uint32_t(std::clamp<int64_t>(s, 0, UINT32_MAX)); }

}  // namespace

std::vector<uint8_t> report_datagram(const DatagramHeader& header, const ReceiverRecord& receiver,
                                     const std::vector<SenderRecord>& senders, bool with_templates) {
    Bytes b;
    b.u16(kVersion);
    b.u16(0);  // the length, filled in at the end
    b.u32(header.export_time_s);
    b.u32(header.sequence);
    b.u32(header.observation_domain);
    if (with_templates) {
        b.set(kOptionsTemplateSetId, [&] {
            b.u16(kReceiverTemplateId);
            b.u16(uint16_t(std::size(kReceiverFields)));
            b.u16(0);  // scope fields: the network's template has none
            fields(b, kReceiverFields);
        });
        b.set(kTemplateSetId, [&] {
            b.u16(kSenderTemplateId);
            b.u16(uint16_t(std::size(kSenderFields)));
            fields(b, kSenderFields);
        });
    }
    b.set(kReceiverTemplateId, [&] {
        b.text(receiver.call);
        b.text(receiver.locator);
        b.text(receiver.software);
    });
    // With no senders the whole set is left out, and the datagram carries only the receiver's
    // record and any templates.
    if (!senders.empty())
        b.set(kSenderTemplateId, [&] {
            for (const SenderRecord& s : senders) {
                b.text(s.call);
                b.u32(s.frequency_hz);
                b.text(kReportMode);
                b.u8(kAutomaticallyExtracted);
                b.u32(seconds32(s.heard_s));
            }
        });
    b.put16(2, uint16_t(b.data().size()));
    // data() returns a reference to the member, so without the move the bytes would be copied.
    return std::move(b.data());
}

size_t report_datagram_bytes(const ReceiverRecord& receiver, const std::vector<SenderRecord>& senders,
                             bool with_templates) {
    // The header's fields have fixed widths, so a zero header gives the same size as a real one.
    return report_datagram(DatagramHeader{}, receiver, senders, with_templates).size();
}

}  // namespace host
