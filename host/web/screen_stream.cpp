/*
 * Turns frames of the screen into binary messages that carry only the dots that differ. changes()
 * compares a frame with the stored one row by row, copies the differing stretch of each row into
 * the store and passes the stretches to encode(), which reads the dots from the store and not from
 * the caller's frame. whole() sends every row of the same store and changes nothing, so a page
 * that joins late gets the frame the later differences build on. encode() fills one Message at a
 * time and starts another when the palette is full.
 */
#include "host/web/screen_stream.h"

#include <cstring>
#include <unordered_map>

namespace host {

namespace {

// Low byte first: 640 (0x0280) goes out as 80 02. Bits above the sixteenth are dropped, so callers
// must stay below 65536; rows, columns, lengths and palette sizes here do.
void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

// One message being written: its header, palette and stretches, apart until
// it is finished (the palette's size goes first).
class Message {
public:
    explicit Message(bool whole, double stamp_ms) : whole_(whole), stamp_ms_(stamp_ms) {}
    // The palette index of `rgb`; -1 when the palette is full.
    int index_of(uint32_t rgb) {
        // Known colours are looked up before the size is tested, so a full palette still serves
        // stretches that bring no new colour.
        auto it = palette_.find(rgb);
        if (it != palette_.end()) return it->second;
        if (palette_.size() == 256) return -1;
        // The index is the colour's place in colours_, which finish() writes in that order; the
        // map and the vector must grow together or the page paints wrong colours.
        const int index = int(palette_.size());
        palette_.emplace(rgb, index);
        colours_.push_back(rgb);
        return index;
    }
    std::string& body() { return body_; }
    bool empty() const { return body_.empty(); }
    std::string finish() const {
        std::string out;
        out += char(1);
        out += char(whole_ ? 1 : 0);
        char stamp[8];
        std::memcpy(stamp, &stamp_ms_, 8);  // the page reads it little-endian, as x86 and ARM store it
        out.append(stamp, 8);
        // The size can be 256, one more than a byte holds, although each index fits in one.
        put16(out, unsigned(colours_.size()));
        for (uint32_t c : colours_) {
            out += char((c >> 16) & 0xFF);
            out += char((c >> 8) & 0xFF);
            out += char(c & 0xFF);
        }
        return out + body_;
    }

private:
    bool whole_;
    double stamp_ms_;
    std::unordered_map<uint32_t, int> palette_;
    std::vector<uint32_t> colours_;
    std::string body_;
};

// Appends the stretch [left, right) of `row` to the message, in the
// shorter of its two forms; false (nothing appended) when its colours do
// not fit the palette.
bool append_stretch(Message& m, const uint32_t* row, int y, int left, int right) {
    // The indices are gathered apart from the body, so a stretch that fails half way leaves no
    // broken bytes there. Colours it had already entered stay in the palette, where they cost
    // three bytes each but do no harm.
    std::vector<uint8_t> indices(size_t(right - left));
    for (int x = left; x < right; ++x) {
        const int i = m.index_of(row[x]);
        if (i < 0) return false;
        indices[size_t(x - left)] = uint8_t(i);
    }
    std::string runs;
    unsigned count = 0;
    for (size_t i = 0; i < indices.size(); ++i) {
        size_t j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[i]) ++j;
        // A run is at most a row long, 640 dots, so its count fits 16 bits.
        put16(runs, unsigned(j - i + 1));
        runs += char(indices[i]);
        ++count;
        i = j;
    }
    std::string& out = m.body();
    put16(out, unsigned(y));
    put16(out, unsigned(left));
    put16(out, unsigned(right - left));
    // Runs cost 2 bytes for their count and 3 each; plain indices cost one a dot. A row of one
    // colour takes 5 bytes against 640 and goes as runs, while 5 equal dots tie at 5 and go as
    // plain indices.
    if (2 + runs.size() < indices.size()) {
        out += char(1);
        put16(out, count);
        out += runs;
    } else {
        out += char(0);
        out.append(reinterpret_cast<const char*>(indices.data()), indices.size());
    }
    return true;
}

}  // namespace

std::vector<std::string> ScreenStream::changes(const std::vector<uint32_t>& now, double stamp_ms) {
    // A frame of another size is ignored and the store left as it was; the row pointers below rely
    // on the sizes being equal.
    if (now.size() != shown_.size()) return {};
    std::vector<Stretch> stretches;
    // The store starts out black, but no page has been sent that. The first frame therefore goes
    // out in full, even where it is black itself.
    const bool first = !seen_;
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t* a = &now[size_t(y) * kWidth];
        uint32_t* b = &shown_[size_t(y) * kWidth];
        if (!first && std::memcmp(a, b, kWidth * sizeof(uint32_t)) == 0) continue;
        // The scans below need no bounds, because memcmp has found a difference in the row and
        // both stop there at the latest. Dots changed at columns 100 and 103 give left 100 and
        // right 104, so the two equal dots between them are sent too.
        int left = 0, right = kWidth;
        if (!first) {
            while (a[left] == b[left]) ++left;
            while (a[right - 1] == b[right - 1]) --right;
        }
        // Has to come before encode(), which takes the dots from the store. It also makes this
        // frame the one the next call compares with.
        std::memcpy(b + left, a + left, size_t(right - left) * sizeof(uint32_t));
        stretches.push_back({y, left, right});
    }
    // Set even when nothing is sent, and only after `first` was taken above; from here on whole()
    // has a frame to give.
    seen_ = true;
    if (stretches.empty()) return {};
    return encode(stretches, first, stamp_ms);
}

std::vector<std::string> ScreenStream::whole(double stamp_ms) const {
    if (!seen_) return {};
    std::vector<Stretch> stretches;
    for (int y = 0; y < kHeight; ++y) stretches.push_back({y, 0, kWidth});
    return encode(stretches, true, stamp_ms);
}

std::vector<std::string> ScreenStream::encode(const std::vector<Stretch>& stretches, bool whole,
                                              double stamp_ms) const {
    std::vector<std::string> messages;
    Message m(whole, stamp_ms);
    for (const Stretch& s : stretches) {
        const uint32_t* row = &shown_[size_t(s.row) * kWidth];
        if (append_stretch(m, row, s.row, s.left, s.right)) continue;
        // The stretch that did not fit is not in this message; it is appended again below, with
        // indices of the new palette.
        messages.push_back(m.finish());
        // Only the first message can carry the whole-screen flag; those after it add to what it
        // painted.
        m = Message(false, stamp_ms);
        append_stretch(m, row, s.row, s.left, s.right);  // a row has at most 640 colours
    }
    if (!m.empty()) messages.push_back(m.finish());
    return messages;
}

}  // namespace host
