#pragma once
// The PC's screen as the web page receives it: the stretches of rows that
// changed since the last message, as the window uploads only what changed.
//
// A message (binary, little-endian):
//   u8 1 (the screen), u8 flags (1: the whole screen), f64 the server's
//   wall clock in ms when it took the screen, u16 palette size N, N x
//   (r, g, b); then stretches to the end: u16 row, u16 first column, u16
//   length, u8 form, and for form 0 `length` palette indices, for form 1
//   u16 runs and that many (u16 count, u8 index).
// The VGA shows 16 colours at a time, so a palette of at most 256 always
// holds a message's colours; should one not, the rest goes in another.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class ScreenStream {
public:
    static constexpr int kWidth = 640, kHeight = 480;

    // The messages that bring a page that holds the frame last seen up to
    // `now` (640x480 dots of 0x00RRGGBB); none when nothing changed.
    std::vector<std::string> changes(const std::vector<uint32_t>& now, double stamp_ms);
    // The messages that paint the frame last seen whole, for a page that
    // holds nothing (or missed messages).
    std::vector<std::string> whole(double stamp_ms) const;
    bool seen() const { return seen_; }

private:
    struct Stretch {
        int row, left, right;
    };
    std::vector<std::string> encode(const std::vector<Stretch>& stretches, bool whole, double stamp_ms) const;

    std::vector<uint32_t> shown_ = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
    bool seen_ = false;
};

}  // namespace host
